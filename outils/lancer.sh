#!/bin/sh
# Installs what is needed, builds, and starts the program with the given arguments.
set -eu
cd "$(dirname "$0")/.."
./outils/installer.sh
./outils/construire.sh
exec ./build/brenvik-vodezevur "$@"
