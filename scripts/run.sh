#!/usr/bin/env bash
# Builds the show and runs it from the top of the working tree, where its assets live (on a virtual
# display when none is set). Arguments are passed to the show.
#
# Usage: scripts/run.sh [--sanitize] [surface-texture]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zintra_parse_args "$@"
zintra_setup_and_build "$@"

show="$ZINTRA_BUILD_DIR/src/zintra"
if [ ! -x "$show" ]; then
    echo "run: the build has no show program yet ($show); there is nothing to run." >&2
    exit 1
fi

cd "$ZINTRA_ROOT"
zintra_with_display "$show" "${ZINTRA_ARGS[@]}"
