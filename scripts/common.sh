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

# Configures the build directory $1 with the CMake options that follow.
zintra_configure_dir() {
    local dir="$1"
    shift
    local args=(-S "$ZINTRA_ROOT" -B "$dir")
    # The generator is chosen once, when the build directory is made.
    if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
        args+=(-G Ninja)
    fi
    cmake "${args[@]}" "$@"
}

zintra_configure() {
    if [ "$ZINTRA_SANITIZE" = 1 ]; then
        zintra_configure_dir "$ZINTRA_BUILD_DIR" -DZINTRA_SANITIZE=ON
    else
        zintra_configure_dir "$ZINTRA_BUILD_DIR" -DZINTRA_SANITIZE=OFF
    fi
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

# Builds the sample mixer's tests with ThreadSanitizer in a small build of their own (build-tsan/, only
# what those tests link) and runs them: the mixer is the one part that shares state with a second thread.
zintra_tsan_tests() {
    local dir="$ZINTRA_ROOT/build-tsan"
    zintra_configure_dir "$dir" -DZINTRA_TSAN=ON -DZINTRA_SANITIZE=OFF -DZINTRA_BENCH=OFF
    cmake --build "$dir" -j "$ZINTRA_JOBS" --target zintra_audio_tests
    (cd "$dir" && ctest --output-on-failure -j 2 -R '^zintra_audio_(output_)?tests$')
}

# Builds the fuzz targets with clang and libFuzzer in a build of their own (build-fuzz/, only the fuzz
# programs and the libraries they link: the engine and the platform layers) and runs each over its seed
# corpus once, so the engine keeps building with clang and a seed that crashes a reader fails the run.
zintra_fuzz_seeds() {
    local dir="$ZINTRA_ROOT/build-fuzz"
    zintra_configure_dir "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DZINTRA_FUZZ=ON -DZINTRA_SANITIZE=OFF -DZINTRA_BENCH=OFF
    cmake --build "$dir" -j "$ZINTRA_JOBS" --target zintra_fuzz_targets
    (cd "$dir" && ctest --output-on-failure -L fuzz)
}

# Runs a command on an X display: the current one, or a virtual one when none is set.
zintra_with_display() {
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1280x720x24" "$@"
    fi
}
