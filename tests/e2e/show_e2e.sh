#!/usr/bin/env bash
# Plays the whole show once and checks it from the outside: the exit status and when it comes, the
# fade-out's lines on standard output, the renderer compilations and the sound device line on
# standard error, and captures of the screen during the show.
#
# Usage: show_e2e.sh <zintra program> <output directory>
# Run from the top of the source tree (the show reads its assets from there), on an X display: the
# current one (ctest runs under xvfb-run in scripts/test.sh), or a virtual one made here when none is
# set. The machine is expected to have no sound output (as CI has none; the mixer says so on standard
# error when the program starts). The show's time zero is marked by the last of the four renderer
# compilations on standard error, the scene font's atlas: only the scene's upload follows it before
# the clock starts (a fraction of a second).
#
# Captures (ImageMagick's `import -window root`) are taken about 1, 10, 30, 50, 60, 70 and 76 s
# after time zero and kept in the output directory as shot-<s>.png, with the program's standard
# output and error and the time-stamped lines the checks read. Each capture must show more than a
# clear colour. Times are measured with bash's $EPOCHREALTIME.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"
e2e_begin "$@"

# Two quick failures first: without a display there is no window, and a surface texture that
# cannot be read stops the start-up after the loading screen.
expect_failure() {
    local name="$1" expected="$2"
    shift 2
    local status=0
    "$@" > /dev/null 2> "$out/$name.stderr" || status=$?
    [ "$status" = 1 ] || fail "$name: exit status $status, expected 1"
    grep -qxF "$expected" "$out/$name.stderr" || fail "$name: no line \"$expected\" on standard error"
}
expect_failure no-display "zintra: cannot open window: X11: The DISPLAY environment variable is missing" \
    env -u DISPLAY "$show"
expect_failure missing-surface \
    "zintra: user error (Pattern match failure in do expression at Zintra:517:5-20)" "$show" "$out/none.jpg"

started=$EPOCHREALTIME
(
    set +e
    stdbuf -oL "$show" 2> >(tee "$out/stderr.txt" | stamp > "$out/stderr.stamped") |
        tee "$out/stdout.txt" | grep --line-buffered -E "$fade_line" | stamp > "$out/fade.stamped"
    echo "${PIPESTATUS[0]}" > "$out/status.tmp"
    mv "$out/status.tmp" "$out/status"
) &
runner=$!

# Seconds since time zero (empty before it).
zero=""
elapsed() { awk -v now="$EPOCHREALTIME" -v zero="$zero" 'BEGIN { printf "%.3f", now - zero }'; }
later() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

shots=(1 10 30 50 60 70 76)
next=0
ended=""
while [ ! -f "$out/status" ]; do
    now=$EPOCHREALTIME
    if [ -z "$zero" ]; then
        zero=$(awk '/GL\.compileRenderer$/ && ++n == 4 { print $1; exit }' "$out/stderr.stamped" 2>/dev/null || true)
        if [ -z "$zero" ] && later "$now" "$(awk -v s="$started" 'BEGIN { printf "%.6f", s + 600 }')"; then
            fail "no time zero within 600 s of the start (not four renderer compilations on standard error)"
            break
        fi
    else
        t=$(elapsed)
        if [ "$next" -lt "${#shots[@]}" ] && later "$t" "${shots[$next]}"; then
            import -window root "$out/shot-${shots[$next]}.png"
            echo "${shots[$next]} $t" >> "$out/shots.txt"
            next=$((next + 1))
        fi
        if later "$t" 120; then
            fail "the show still runs 120 s after time zero"
            break
        fi
    fi
    sleep 0.05
done
if [ -f "$out/status" ]; then
    ended=$(elapsed)
else
    pkill -TERM -P "$runner" 2>/dev/null || true
fi
wait "$runner" || true

# --- the checks ---------------------------------------------------------------------------------

status=$(cat "$out/status" 2>/dev/null || echo none)
[ "$status" = 0 ] || fail "exit status $status (standard error in $out/stderr.txt)"

if [ -n "$zero" ] && [ -n "$ended" ]; then
    echo "the show ended $ended s after time zero"
    awk -v e="$ended" 'BEGIN { exit !(e >= 78.9 && e <= 86) }' ||
        fail "the show ended $ended s after time zero, not about 79 s"
fi

grep -qx "zintra: audio: no output device; continuing without sound" "$out/stderr.txt" ||
    fail "no line about the missing sound device on standard error"

# The loading renderer, the main renderer and each font atlas's bake renderer.
compiles=$(grep -cx "GL.compileRenderer" "$out/stderr.txt" || true)
[ "$compiles" = 4 ] || fail "$compiles renderer compilations on standard error, expected 4"

if [ -n "$zero" ]; then
    awk -v zero="$zero" '
        { t = $1 - zero; level = $2 + 0; n++ }
        t < 73.9 { printf "fade line %s at %.3f s, before the fade-out\n", $2, t; bad = 1 }
        level < 0 || level > 1 { printf "fade level %s out of 0 .. 1\n", $2; bad = 1 }
        n > 1 && level > last { printf "fade level %s after %s: rising\n", $2, lastText; bad = 1 }
        { last = level; lastText = $2 }
        END {
            if (n < 5) { printf "only %d fade lines\n", n; bad = 1 }
            else printf "%d fade lines, from %s down to %s\n", n, first, lastText
            exit bad
        }
        n == 1 { first = $2 }' "$out/fade.stamped" >&2 || fail "fade-out lines"
fi

for s in "${shots[@]}"; do
    file="$out/shot-$s.png"
    if [ ! -f "$file" ]; then
        fail "no capture at $s s"
        continue
    fi
    colours=$(identify -format '%k' "$file")
    echo "capture at $s s: $colours colours"
    [ "$colours" -ge 16 ] || fail "the capture at $s s shows only $colours colours ($file)"
done

e2e_end "the show played end to end"
