#!/usr/bin/env bash
# Builds the project and runs every test (GL tests on a virtual display when none is set); without
# options it then runs the sample mixer's tests under ThreadSanitizer in build-tsan/, and builds the
# fuzz targets with clang in build-fuzz/ and runs each over its seed corpus.
#
# Usage: scripts/test.sh [--sanitize] [ctest arguments...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zintra_parse_args "$@"
zintra_setup_and_build "$@"

cd "$ZINTRA_BUILD_DIR"
zintra_with_display ctest --output-on-failure -j "$ZINTRA_JOBS" "${ZINTRA_ARGS[@]}"

# The whole run (no sanitizer option, no ctest arguments) also runs the mixer's tests under
# ThreadSanitizer and the fuzz targets, built with clang, over their seeds.
if [ "$ZINTRA_SANITIZE" != 1 ] && [ "${#ZINTRA_ARGS[@]}" -eq 0 ]; then
    zintra_tsan_tests
    zintra_fuzz_seeds
fi
