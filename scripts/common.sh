# Shared by the scripts in this directory; source it, do not run it.
#
# Options understood by every script:
#   --sanitize          build with AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/)
# Environment:
#   ZINTRA_SANITIZE=1   same as --sanitize
#   ZINTRA_BUILD_DIR    build directory (default build/, or build-asan/ with the sanitizers)
#   ZINTRA_JOBS         parallel build jobs (default: the number of processors)

ZINTRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTRA_ARGS=()

zintra_parse_args() {
    ZINTRA_ARGS=()
    for arg in "$@"; do
        case "$arg" in
            --sanitize) ZINTRA_SANITIZE=1 ;;
            *) ZINTRA_ARGS+=("$arg") ;;
        esac
    done
    export ZINTRA_SANITIZE="${ZINTRA_SANITIZE:-0}"
    if [ -z "${ZINTRA_BUILD_DIR:-}" ]; then
        if [ "$ZINTRA_SANITIZE" = 1 ]; then
            ZINTRA_BUILD_DIR="$ZINTRA_ROOT/build-asan"
        else
            ZINTRA_BUILD_DIR="$ZINTRA_ROOT/build"
        fi
    fi
    export ZINTRA_BUILD_DIR
    ZINTRA_JOBS="${ZINTRA_JOBS:-$(nproc)}"
}

zintra_configure() {
    local args=(-S "$ZINTRA_ROOT" -B "$ZINTRA_BUILD_DIR")
    # The generator is chosen once, when the build directory is made.
    if [ ! -f "$ZINTRA_BUILD_DIR/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
        args+=(-G Ninja)
    fi
    if [ "$ZINTRA_SANITIZE" = 1 ]; then
        args+=(-DZINTRA_SANITIZE=ON)
    else
        args+=(-DZINTRA_SANITIZE=OFF)
    fi
    cmake "${args[@]}"
}

zintra_build() {
    cmake --build "$ZINTRA_BUILD_DIR" -j "$ZINTRA_JOBS" "$@"
}

# Installs whatever is missing (scripts/setup.sh, given this script's arguments), configures and
# builds: the common start of the scripts that run something.
zintra_setup_and_build() {
    "$ZINTRA_ROOT/scripts/setup.sh" "$@"
    zintra_configure
    zintra_build
}

# Runs a command on an X display: the current one, or a virtual one when none is set.
zintra_with_display() {
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1280x720x24" "$@"
    fi
}
