#!/bin/sh
# Configures and builds into a build folder: build/ unless another is given,
# every target unless some are named after it.
#   outils/construire.sh [folder [target...]]
set -eu
cd "$(dirname "$0")/.."
dossier=${1:-build}
[ $# -gt 0 ] && shift
cmake -S . -B "$dossier" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
if [ $# -gt 0 ]; then
    cmake --build "$dossier" --target "$@"
else
    cmake --build "$dossier"
fi
