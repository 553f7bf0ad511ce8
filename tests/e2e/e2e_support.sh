# Shared by the end-to-end scripts in this directory; source it, do not run it.
#
# e2e_begin "$@" takes the script's two arguments (the zintra program and the output directory) into
# $show and $out, runs the script again on a virtual display when none is set, and empties the output
# directory. Checks call `fail` with what went wrong and carry on; `e2e_end` reports the count of
# failed checks and exits 1 when there is one, else prints the success line it is given.

show=""
out=""
failures=0

e2e_begin() {
    if [ $# -ne 2 ]; then
        echo "usage: $0 <zintra program> <output directory>" >&2
        exit 2
    fi
    show="$1"
    out="$2"
    if [ -z "${DISPLAY:-}" ]; then
        exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$@"
    fi
    rm -rf "$out"
    mkdir -p "$out"
}

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

e2e_end() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed; files in $out" >&2
        exit 1
    fi
    echo "$1; files in $out"
}

# Prefixes every line with the time it arrived ($EPOCHREALTIME).
stamp() {
    while IFS= read -r line; do
        printf '%s %s\n' "$EPOCHREALTIME" "$line"
    done
}

# A fade-out level as the show prints it: "1.0", "0.998", "2.0e-2".
fade_line='^[0-9]+\.[0-9]+(e-?[0-9]+)?$'

# The show's standard output goes through a pipe, where the C library would hold it back in blocks:
# the scripts run it under `stdbuf -oL` so each fade line arrives when it is printed. (The sanitizer
# build's runtime must come first among the loaded libraries, which stdbuf's preloaded helper
# changes; it does no harm.)
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
