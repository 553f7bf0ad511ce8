#!/usr/bin/env bash
# Builds the show and plays it from the top of the working tree, where its assets live (on a virtual
# display when none is set); the script ends with the show's exit status. Arguments are passed to
# the show: the first one, when given, replaces the surface texture.
#
# Usage: scripts/run.sh [--sanitize] [surface-texture]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zintra_parse_args "$@"
zintra_setup_and_build "$@"

cd "$ZINTRA_ROOT"
zintra_with_display "$ZINTRA_BUILD_DIR/src/zintra" "${ZINTRA_ARGS[@]}"
