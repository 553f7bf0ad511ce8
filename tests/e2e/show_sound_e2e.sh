#!/usr/bin/env bash
# Plays the show into a sound server of its own and listens to what comes out: the program must play
# on the server's default output though there are two, its music must be heard at the show's time
# zero and follow the soundtrack sample for sample through the show, missing or out of step for at
# most 0.75 s at a time and 1 % of the show in all (the 300 ms stop the test makes included), and
# fade to silence with the fade-out's lines on standard output, each level heard within 20 ms of its
# line.
#
# Usage: show_sound_e2e.sh <zintra program> <output directory>, with ZINTRA_SOUND_CHECK set to the
# zintra_sound_check program (CTest sets it). Run from the top of the source tree (the show reads its
# assets from there), on an X display: the current one, or a virtual one made here when none is set.
#
# The server: Debian's PulseAudio with two null sinks, "show", the default, and "other", started
# here with a private runtime directory and home (so no other program on the machine finds it, and
# this test finds no other server) and stopped by its process id, however the test ends. PulseAudio
# warns when it runs as root, as CI does; it works all the same. The program is started twice:
# - The choice of output: with "show" loaded first, the program is started and stopped (by its
#   process id) as soon as it opens a stream, which must be on "show", or says it has no device.
# - The show, on a new server with "other" loaded first, so that a program taking the first output
#   rather than the default plays where nobody listens. An idle start: nothing plays into the server
#   before the program, and nothing records it; a null sink that nobody asks for a short latency
#   renders two seconds ahead, so a new stream waits until that has passed, as a stream on a
#   sleeping desktop server waits for its device. The recorders (`parec` on each sink's monitor,
#   10 ms blocks, raw 16-bit stereo at 44.1 kHz, the mixer's own format, so the recording holds the
#   mixer's samples unchanged) start when the server announces the program's first stream, before
#   the sink plays it. 30 s after the music is first recorded the program is stopped with SIGSTOP
#   and resumed with SIGCONT 300 ms later, by its process id; the times are kept in stall.txt.
#
# The judge is zintra_sound_check (tests/e2e/SoundCheck.hpp tells how it works): the recording on the
# wall clock from its recorder's reads, time zero from the fade lines stamped as they arrive, and the
# soundtrack decoded by the project's own loader. It lists every dropout and every move of the music
# with its show time and length, then its figures and failures, here and in judge.txt, and writes the
# window table to levels.txt. Files kept in the output directory: the program's output, the stamped
# lines, the recording (sound.raw) with its clock (sound.clock: arrival time, bytes so far), the
# server's logs.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"
e2e_begin "$@"
check="${ZINTRA_SOUND_CHECK:-}"
if [ ! -x "$check" ]; then
    echo "set ZINTRA_SOUND_CHECK to the zintra_sound_check program" >&2
    exit 2
fi
rate=44100
format=(--raw --format=s16le --rate=$rate --channels=2)

# --- the sound server, private to this test --------------------------------------------------------
runtime=$(mktemp -d "${TMPDIR:-/tmp}/zintra-sound-e2e.XXXXXX")
server=""
watcher=""
program=""
staller=""
recorders=()
stampers=()
stop_all() {
    # Only what this test started, by process id; a stopped program is resumed so that it can end.
    if [ -n "$program" ]; then kill -CONT "$program" 2>/dev/null || true; kill "$program" 2>/dev/null || true; fi
    for pid in "$staller" "$watcher" "${recorders[@]}" "${stampers[@]}" "$server"; do
        if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    done
    rm -rf "$runtime"
}
trap stop_all EXIT
trap 'exit 1' INT TERM HUP

export XDG_RUNTIME_DIR="$runtime" HOME="$runtime" PULSE_SERVER="unix:$runtime/pulse/native"
unset PULSE_SINK PULSE_SOURCE

start_server() { # <first sink> <second sink> <log name>
    # No D-Bus: without a session bus the server would have one started for the X display, which
    # could outlive the test.
    env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled: \
        pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disable-shm=yes --log-target=stderr \
        -L module-native-protocol-unix \
        -L "module-null-sink sink_name=$1 format=s16le rate=$rate channels=2" \
        -L "module-null-sink sink_name=$2 format=s16le rate=$rate channels=2" 2> "$out/$3.log" &
    server=$!
    for _ in $(seq 100); do
        pactl info > /dev/null 2>&1 && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    if ! pactl info > /dev/null 2>&1; then
        echo "FAIL: the sound server did not start (log in $out/$3.log)" >&2
        exit 1
    fi
    pactl set-default-sink show
    if ! pactl info | grep -qx "Default Sink: show"; then
        echo "FAIL: the sound server's default sink is not \"show\"" >&2
        exit 1
    fi
}

stop_server() {
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
}

# --- the choice of output ------------------------------------------------------------------------------
start_server show other choice-pulseaudio
: > "$out/choice-stderr.txt"
"$show" > /dev/null 2> "$out/choice-stderr.txt" &
program=$!
chosen=""
started=$SECONDS
while kill -0 "$program" 2>/dev/null && ! grep -q "audio:" "$out/choice-stderr.txt" &&
    [ $((SECONDS - started)) -le 600 ]; do
    input=$(pactl list short sink-inputs | cut -f2 | head -1)
    if [ -n "$input" ]; then
        chosen=$(pactl list short sinks | awk -v index_="$input" '$1 == index_ { print $2 }')
        break
    fi
    sleep 0.1
done
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
program=""
stop_server
if grep -q "audio: no output device" "$out/choice-stderr.txt"; then
    fail "with two outputs, the default first, the program found no output device"
elif [ "$chosen" != show ]; then
    fail "with two outputs, the default first, the program played on \"${chosen:-no output}\", not on \"show\""
fi

# --- the show ----------------------------------------------------------------------------------------
start_server other show pulseaudio

# The server's events, to see the program's first stream.
mkfifo "$runtime/events"
stdbuf -oL pactl subscribe > "$runtime/events" 2> /dev/null &
watcher=$!
exec 3< "$runtime/events"
# Every pactl is a client: two clients mean the watcher is connected.
for _ in $(seq 100); do
    [ "$(pactl list short clients | wc -l)" -ge 2 ] && break
    sleep 0.05
done

# Its standard output goes through a FIFO to the line stamper, so that $! is the program itself.
mkfifo "$runtime/stdout"
tee "$out/stdout.txt" < "$runtime/stdout" | grep --line-buffered -E "$fade_line" | stamp > "$out/fade.stamped" &
lines=$!
stdbuf -oL "$show" > "$runtime/stdout" 2> "$out/stderr.txt" &
program=$!

record() { # <sink> <name>
    mkfifo "$runtime/$2"
    parec -d "$1.monitor" "${format[@]}" --latency-msec=10 > "$runtime/$2" &
    recorders+=($!)
    "$check" record "$out/$2.raw" "$out/$2.clock" "$out/$2.began" < "$runtime/$2" &
    stampers+=($!)
}
started=$SECONDS
while :; do
    if IFS= read -r -t 1 event <&3; then
        if [[ "$event" == *"'new' on sink-input"* ]]; then
            record show sound
            record other other
            break
        fi
    elif ! kill -0 "$program" 2>/dev/null || [ $((SECONDS - started)) -gt 600 ]; then
        break
    fi
done
exec 3<&-
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
watcher=""

# The stall, 30 s into the music.
(
    for _ in $(seq 3000); do
        [ -s "$out/sound.began" ] && break
        kill -0 "$program" 2>/dev/null || exit 0
        sleep 0.1
    done
    [ -s "$out/sound.began" ] || exit 0
    sleep "$(awk -v now="$EPOCHREALTIME" -v began="$(cat "$out/sound.began")" \
        'BEGIN { wait = began + 30 - now; printf "%.3f", (wait > 0 ? wait : 0) }')"
    kill -STOP "$program" || exit 0
    stopped=$EPOCHREALTIME
    sleep 0.3
    kill -CONT "$program"
    echo "$stopped $EPOCHREALTIME" > "$out/stall.txt"
) &
staller=$!

status=none
while kill -0 "$program" 2>/dev/null; do
    if [ $((SECONDS - started)) -gt 600 ]; then
        fail "the show still runs 600 s after it was started"
        kill -CONT "$program" 2>/dev/null || true
        kill "$program" 2>/dev/null || true
        break
    fi
    sleep 0.1
done
wait "$program" && status=0 || status=$?
program=""
wait "$lines" || true
wait "$staller" || true
staller=""
# Two more seconds, to hear the silence after the last frame.
sleep 2
# The recorders are stopped; their stampers end with the sound they were given.
for pid in "${recorders[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
done
for pid in "${stampers[@]}"; do
    wait "$pid" 2>/dev/null || true
done
recorders=()
stampers=()

# --- the checks ---------------------------------------------------------------------------------------
[ "$status" = 0 ] || fail "exit status $status (standard error in $out/stderr.txt)"

if grep -q "audio: no output device" "$out/stderr.txt"; then
    fail "the program found no output device (standard error in $out/stderr.txt)"
elif grep -q "audio:" "$out/stderr.txt"; then
    fail "the mixer reported a problem: $(grep "audio:" "$out/stderr.txt" | head -1)"
fi
if [ ! -f "$out/sound.clock" ]; then
    fail "the program opened no stream on the sound server"
elif [ -s "$out/other.began" ]; then
    fail "sound was heard on the sink \"other\": the show must play on the default sink, \"show\""
fi
[ -s "$out/fade.stamped" ] || fail "no fade lines on standard output"
[ -s "$out/stall.txt" ] || fail "the program was not stopped mid-show (no music was recorded)"

if [ -s "$out/sound.raw" ] && [ -s "$out/fade.stamped" ]; then
    stall=()
    [ -s "$out/stall.txt" ] && stall=("$out/stall.txt")
    "$check" compare music/Verannos.ogg "$out/sound.raw" "$out/sound.clock" "$out/fade.stamped" "${stall[@]}" \
        --table "$out/levels.txt" 2>&1 | tee "$out/judge.txt" ||
        fail "the recorded sound (the judge's findings in $out/judge.txt, windows in $out/levels.txt)"
fi

e2e_end "the show was heard end to end"
