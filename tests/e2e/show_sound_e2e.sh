#!/usr/bin/env bash
# Plays the whole show once into a sound server of its own and listens to what comes out: the program
# must find the output device (no line about a missing one), its sound must begin just after the show's
# time zero and follow the soundtrack through the show, and it must fade to silence in step with the
# fade-out's lines on standard output.
#
# Usage: show_sound_e2e.sh <zintra program> <output directory>
# Run from the top of the source tree (the show reads its assets from there), on an X display: the
# current one, or a virtual one made here when none is set.
#
# The device: Debian's PulseAudio with one null sink ("show"), started here with a private runtime
# directory and home (so no other program on the machine finds it, and this test finds no other
# server) and stopped by its process id when the test ends, however it ends. PulseAudio warns when it
# runs as root, as CI does; it works all the same. `parec` records the sink's monitor as raw 16-bit
# stereo at 44.1 kHz, the mixer's own format, so the recording holds the mixer's samples unchanged.
#
# Time: the show prints one fade line per frame from 74 s on, the level 1 - (t - 74) / 5 of that
# frame's show time t, so each line, stamped when it arrives, tells the wall-clock time of time zero
# (the median over the lines is taken). The recording's length is no clock: the recorder delivers its
# first bytes a while after it starts, and what the server rewinds on its monitor never reaches it.
# Its size is therefore sampled with the time every 20 ms while it runs, and each recorded frame is
# placed on the wall clock where its bytes arrived. The soundtrack, decoded by sox, is the reference: the recording is lined up with it at the
# first sound above -40 dBFS in each, and compared with it in half-second windows of music time:
# - the music is first heard between 0.15 s before and 0.6 s after time zero (the output's latency);
# - every window from 0.5 s to 73.5 s has the reference's level, within 0.8 .. 1.25;
# - every window of the fade-out has the reference's level times the fade levels the lines printed
#   (each holding until the next line) at the show time the window was mixed, within 0.1; a frame
#   is taken as mixed when it arrived less the latency measured at the music's start, so sound the
#   output delayed on a busy machine is still held to the lines of its own moment;
# - from a second after the last fade line on (the show has stopped its sound), the recording is
#   silent (below 1 % of the reference).
# Files kept in the output directory: the program's output, the stamped lines, the recording
# (sound.raw) with its clock (sound.stamps: time, bytes so far), the server's log and levels.txt (one
# line per window: music time, recorded and reference level, expected gain, show time it was mixed).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"
e2e_begin "$@"
rate=44100

# --- the sound server, private to this test --------------------------------------------------------
runtime=$(mktemp -d "${TMPDIR:-/tmp}/zintra-sound-e2e.XXXXXX")
server=""
recorder=""
sampler=""
keeper=""
stop_all() {
    # Only what this test started, by process id.
    if [ -n "$keeper" ]; then kill "$keeper" 2>/dev/null || true; wait "$keeper" 2>/dev/null || true; fi
    if [ -n "$sampler" ]; then kill "$sampler" 2>/dev/null || true; wait "$sampler" 2>/dev/null || true; fi
    if [ -n "$recorder" ]; then kill "$recorder" 2>/dev/null || true; wait "$recorder" 2>/dev/null || true; fi
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    rm -rf "$runtime"
}
trap stop_all EXIT
trap 'exit 1' INT TERM HUP

export XDG_RUNTIME_DIR="$runtime" HOME="$runtime" PULSE_SERVER="unix:$runtime/pulse/native"
unset PULSE_SINK PULSE_SOURCE
# No D-Bus: without a session bus the server would have one started for the X display, which could
# outlive the test.
env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled: \
    pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disable-shm=yes --log-target=stderr \
    -L module-native-protocol-unix \
    -L "module-null-sink sink_name=show format=s16le rate=$rate channels=2" 2> "$out/pulseaudio.log" &
server=$!
for _ in $(seq 100); do
    pactl info > /dev/null 2>&1 && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if ! pactl info > /dev/null 2>&1; then
    echo "FAIL: the sound server did not start (log in $out/pulseaudio.log)" >&2
    exit 1
fi

# An idle null sink takes about a second to start a new stream (it renders far ahead while nobody asks
# for less): the recorder would miss the show's first moments, and the show would wait that long for
# its music. A desktop's sound system is seldom idle either: a stream of silence at low latency keeps
# the sink running for the whole test.
pacat -d show --raw --format=s16le --rate=$rate --channels=2 --latency-msec=20 /dev/zero &
keeper=$!
for _ in $(seq 50); do
    pactl list sinks short 2>/dev/null | grep -q RUNNING && break
    sleep 0.1
done
pactl list sinks short 2>/dev/null | grep -q RUNNING || { echo "FAIL: the sound server's sink did not start" >&2; exit 1; }
parec -d show.monitor --raw --format=s16le --rate=$rate --channels=2 --latency-msec=20 > "$out/sound.raw" &
recorder=$!
(
    while :; do
        printf '%s %s\n' "$EPOCHREALTIME" "$(stat -c %s "$out/sound.raw")"
        sleep 0.02
    done
) > "$out/sound.stamps" &
sampler=$!

# --- the show ----------------------------------------------------------------------------------------
(
    set +e
    stdbuf -oL "$show" 2> "$out/stderr.txt" | tee "$out/stdout.txt" | grep --line-buffered -E "$fade_line" |
        stamp > "$out/fade.stamped"
    echo "${PIPESTATUS[0]}" > "$out/status.tmp"
    mv "$out/status.tmp" "$out/status"
) &
runner=$!

started=$SECONDS
while [ ! -f "$out/status" ]; do
    if [ $((SECONDS - started)) -gt 600 ]; then
        fail "the show still runs 600 s after it was started"
        pkill -TERM -P "$runner" 2>/dev/null || true
        break
    fi
    sleep 0.1
done
wait "$runner" || true
# Two more seconds, to hear the silence after the last frame.
sleep 2
kill "$recorder" 2>/dev/null || true
wait "$recorder" 2>/dev/null || true
recorder=""
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true
sampler=""

# --- the checks ---------------------------------------------------------------------------------------
status=$(cat "$out/status" 2>/dev/null || echo none)
[ "$status" = 0 ] || fail "exit status $status (standard error in $out/stderr.txt)"

if grep -q "audio: no output device" "$out/stderr.txt"; then
    fail "the program found no output device (standard error in $out/stderr.txt)"
fi
if grep -q "audio:" "$out/stderr.txt"; then
    fail "the mixer reported a problem: $(grep "audio:" "$out/stderr.txt" | head -1)"
fi

sox "music/Verannos.ogg" -t raw -e signed-integer -b 16 -c 2 -r $rate "$out/reference.raw"

[ -s "$out/sound.raw" ] || fail "nothing was recorded"
[ -s "$out/fade.stamped" ] || fail "no fade lines on standard output"

if [ "$failures" -eq 0 ]; then
    # Input, in this order: the stamped fade lines, the recording's clock, the reference, the recording
    # (one frame per line, "left right" as od prints them).
    awk -v rate=$rate -v table="$out/levels.txt" '
        function abs(v) { return v < 0 ? -v : v }
        # When frame i of the recording arrived: where its last byte falls between two samples of the
        # recording clock, spread evenly between them.
        function arrival(i,    need, lo, hi, mid) {
            need = 4 * (i + 1)
            if (need > bytes[clocks]) return -1
            lo = 1; hi = clocks
            while (lo < hi) {
                mid = int((lo + hi) / 2)
                if (bytes[mid] >= need) hi = mid; else lo = mid + 1
            }
            if (lo == 1 || bytes[lo] == bytes[lo - 1]) return at_[lo]
            return at_[lo - 1] + (at_[lo] - at_[lo - 1]) * (need - bytes[lo - 1]) / (bytes[lo] - bytes[lo - 1])
        }
        FNR == 1 { file++ }
        file == 1 {
            n++; wall[n] = $1; level[n] = $2 + 0
            zero[n] = $1 - (74 + 5 * (1 - level[n]))
            next
        }
        file == 2 {
            if (NF == 2 && $2 ~ /^[0-9]+$/ && (clocks == 0 || $2 + 0 >= bytes[clocks])) {
                clocks++; at_[clocks] = $1 + 0; bytes[clocks] = $2 + 0
            }
            next
        }
        {
            i = FNR - 1
            if (!(file in onset)) {
                if (abs($1) <= 327 && abs($2) <= 327) next
                onset[file] = i
            }
            block = int((i - onset[file]) / 441)
            sq[file, block] += $1 * $1 + $2 * $2
            count[file, block] += 2
            if (block + 1 > blocks[file]) blocks[file] = block + 1
        }
        END {
            bad = 0
            if (n < 5) { printf "only %d fade lines\n", n; exit 1 }
            if (clocks < 2) { print "the recording clock has no samples"; exit 1 }
            if (!(3 in onset) || !(4 in onset)) { print "no sound above -40 dBFS in the recording"; exit 1 }
            # Time zero: the median of what the lines say.
            for (a = 1; a <= n; a++) sorted[a] = zero[a]
            for (a = 2; a <= n; a++)
                for (b = a; b > 1 && sorted[b - 1] > sorted[b]; b--) {
                    t = sorted[b]; sorted[b] = sorted[b - 1]; sorted[b - 1] = t
                }
            z = sorted[int((n + 1) / 2)]
            # Music time of the first reference frame that counts, and when the music was first heard:
            # the arrival of the recording onset less the music before the reference onset.
            lead = onset[3] / rate
            heard = arrival(onset[4]) - lead - z
            printf "the music was first heard %.3f s after time zero\n", heard
            if (heard < -0.15 || heard > 0.6) { print "the music did not begin just after time zero"; bad = 1 }
            # The fade lines in show time: the level each frame set, from when it was printed.
            for (a = 1; a <= n; a++) shown[a] = wall[a] - z
            last = shown[n]
            windows = int((blocks[4] < blocks[3] ? blocks[4] : blocks[3]) / 50)
            line = 1; gain = 1
            for (w = 0; w < windows; w++) {
                recorded = 0; reference = 0; expected = 0; samples = 0; mixed = -1
                for (b = 50 * w; b < 50 * w + 50; b++) {
                    # The show time this block was mixed at: its arrival less the latency at the start.
                    arrived = arrival(onset[4] + b * 441 + 220)
                    if (arrived < 0) break
                    m = arrived - heard - z
                    if (mixed < 0) mixed = m
                    while (line <= n && shown[line] <= m) { gain = level[line]; line++ }
                    expected += gain * gain * sq[3, b]
                    recorded += sq[4, b]; reference += sq[3, b]; samples += count[3, b]
                }
                if (b < 50 * w + 50) break
                from = lead + 50 * w * 441 / rate
                rms = sqrt(recorded / samples); ref = sqrt(reference / samples)
                g = reference > 0 ? sqrt(expected / reference) : 0
                ratio = ref > 0 ? rms / ref : 0
                printf "%7.2f %9.1f %9.1f %6.3f %7.2f\n", from, rms, ref, g, mixed > table
                if (ref < 30) continue
                if (mixed >= 0.5 && mixed + 0.5 <= 73.5) {
                    checked++
                    if (ratio < 0.8 || ratio > 1.25) {
                        printf "at %.1f s the sound is at %.2f of the soundtrack\n", from, ratio; bad = 1
                    }
                } else if (mixed >= 74 && mixed + 0.5 <= last) {
                    faded++
                    if (abs(ratio - g) > 0.1) {
                        printf "at %.1f s (mixed at %.1f s) the sound is at %.2f of the soundtrack, the fade lines say %.2f\n", from, mixed, ratio, g
                        bad = 1
                    }
                } else if (mixed >= last + 1) {
                    after++
                    if (ratio > 0.01) { printf "at %.1f s, after the last frame, the sound is at %.3f\n", from, ratio; bad = 1 }
                }
            }
            printf "%d windows at the soundtrack'"'"'s level, %d in the fade-out (%d lines, from %s down to %s), %d silent after it\n",
                checked, faded, n, level[1], level[n], after
            if (checked < 140) { print "the recording does not cover the show"; bad = 1 }
            if (faded < 8) { print "the recording does not cover the fade-out"; bad = 1 }
            if (after < 1) { print "the recording ends before the silence after the show"; bad = 1 }
            exit bad
        }' "$out/fade.stamped" "$out/sound.stamps" <(od -An -v -td2 -w4 "$out/reference.raw") \
        <(od -An -v -td2 -w4 "$out/sound.raw") >&2 ||
        fail "the recorded sound (levels in $out/levels.txt)"
fi

e2e_end "the show was heard end to end"
