#!/usr/bin/env bash
# Builds the project and runs every test (GL tests on a virtual display when none is set).
#
# Usage: scripts/test.sh [--sanitize] [ctest arguments...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zintra_parse_args "$@"
zintra_setup_and_build "$@"

cd "$ZINTRA_BUILD_DIR"
zintra_with_display ctest --output-on-failure -j "$ZINTRA_JOBS" "${ZINTRA_ARGS[@]}"
