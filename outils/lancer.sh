#!/bin/sh
# Installs what is needed, builds the program into build/, and starts it with the
# given arguments. The tests build into build-essais/ (outils/essais.sh): they run
# as root and the program as the person, so that neither finds the other's files
# in its folder, whichever runs first.
set -eu
cd "$(dirname "$0")/.."
./outils/installer.sh
./outils/construire.sh build brenvik-vodezevur
exec ./build/brenvik-vodezevur "$@"
