#!/usr/bin/env bash
# Configures and builds the project into build/ (or $ORVIX_BUILD_DIR): every
# target, or those named in $ORVIX_BUILD_TARGETS.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVIX_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" ${ORVIX_BUILD_TARGETS:+--target $ORVIX_BUILD_TARGETS}
