#!/usr/bin/env bash
# Taps Escape once while the show runs slowly and checks that the show ends at once, exit status 0.
# The tap is a user's: press and release about 12 ms apart (xdotool's `key`), much shorter than a
# frame, so it usually starts and ends while a frame is drawn, between two reads of the key.
#
# Usage: show_escape_e2e.sh <zintra program> <output directory>
# Run from the top of the source tree (the show reads its assets from there), on an X display: the
# current one, or a virtual one made here when none is set.
#
# The show is slowed down once its frame loop runs: llvmpipe draws with one thread of its own
# (LP_NUM_THREADS=1), every thread of the show is moved to one core, and busy loops of this script
# share that core: one, and one more (up to `max_busy`) while the show still runs faster than
# `max_fps`. Mesa counts the frames (its HUD, hidden, writes the frame rate of every quarter second
# to <output directory>/hud/fps): the first counts tell that the loop runs, and each rate is the
# mean of one second's counts after the change. The tap comes once a rate is `max_fps` or less (a
# faster show is a failure: its tap would prove little); the busy loops stop once it is sent, and
# the show must end within `max_seconds` of it, exit status 0. Times are measured with bash's
# $EPOCHREALTIME.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"
e2e_begin "$@"

max_fps=10
max_seconds=2
mkdir -p "$out/hud"
fps_file="$out/hud/fps"

busy=()
max_busy=3
stop_busy_loops() {
    local loop
    for loop in "${busy[@]}"; do
        kill "$loop" 2>/dev/null || true
    done
}
cleanup() {
    stop_busy_loops
    if [ -f "$out/pid" ] && [ ! -f "$out/status" ]; then
        kill -TERM "$(cat "$out/pid")" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# The driver never frees its HUD (the show's context lives to the end), which the sanitizer build's
# leak checker would report: the show's own leaks are still reported.
leaks="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/driver-leaks.supp"
(
    set +e
    LP_NUM_THREADS=1 GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.25 \
        GALLIUM_HUD_DUMP_DIR="$out/hud" LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$leaks" \
        "$show" > "$out/stdout.txt" 2> "$out/stderr.txt" &
    echo $! > "$out/pid"
    wait $!
    echo $? > "$out/status.tmp"
    mv "$out/status.tmp" "$out/status"
) &
runner=$!

later() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }
plus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a + b }'; }
counts() { if [ -f "$fps_file" ]; then wc -l < "$fps_file"; else echo 0; fi; }

# Waits until the frame counter has at least $1 values; fails with $3 when the show ends first or
# $2 seconds pass.
wait_for_counts() {
    local deadline
    deadline=$(plus "$EPOCHREALTIME" "$2")
    while [ "$(counts)" -lt "$1" ]; do
        if [ -f "$out/status" ]; then
            fail "$3: the show ended first (exit status $(cat "$out/status"))"
            return 1
        fi
        if later "$EPOCHREALTIME" "$deadline"; then
            fail "$3 within $2 s"
            return 1
        fi
        sleep 0.05
    done
}

tapped=""
# The loading screen is one frame; two more counts come from the frame loop.
if wait_for_counts 3 600 "no frames from the frame loop"; then
    pid=$(cat "$out/pid")
    # The last core the show may run on.
    core=$(taskset -cp "$pid" | sed 's/.*: //; s/.*,//; s/.*-//')
    taskset -a -cp "$core" "$pid" > /dev/null
    fps=""
    while [ "${#busy[@]}" -lt "$max_busy" ]; do
        # Each busy loop ends by itself should this script be killed.
        taskset -c "$core" timeout 60 bash -c 'while :; do :; done' &
        busy+=($!)
        # The first count after a change may cover a part of a quarter second before it.
        from=$(($(counts) + 2))
        wait_for_counts $((from + 3)) 30 "no frame rate on one core" || break
        fps=$(tail -n +"$from" "$fps_file" | head -n 4 | awk '{ sum += $1 } END { printf "%.1f", sum / NR }')
        echo "the show ran at $fps frames per second on core $core beside ${#busy[@]} busy loop(s)"
        if later "$max_fps" "$fps"; then
            break
        fi
    done
    if [ -n "$fps" ]; then
        later "$max_fps" "$fps" ||
            fail "the show ran at $fps frames per second, not at $max_fps or less: the test cannot tell a lost tap"
        tapped=$EPOCHREALTIME
        xdotool key Escape
        # Press and release are sent: whether the next read sees the tap is settled, and the
        # shutdown need not share its core (the sanitizer build's leak check takes a while).
        stop_busy_loops
    fi
fi

ended=""
if [ -n "$tapped" ]; then
    deadline=$(plus "$tapped" 10)
    while [ ! -f "$out/status" ] && ! later "$EPOCHREALTIME" "$deadline"; do
        sleep 0.01
    done
    if [ -f "$out/status" ]; then
        ended=$(awk -v now="$EPOCHREALTIME" -v tap="$tapped" 'BEGIN { printf "%.3f", now - tap }')
        echo "the show ended $ended s after the tap"
        later "$max_seconds" "$ended" || fail "the show ended $ended s after the tap, not within $max_seconds s"
    else
        fail "the show still runs 10 s after the tap"
    fi
fi
cleanup
wait "$runner" || true

status=$(cat "$out/status" 2>/dev/null || echo none)
[ -z "$ended" ] || [ "$status" = 0 ] || fail "exit status $status (standard error in $out/stderr.txt)"

e2e_end "a tap of Escape ended the slow show"
