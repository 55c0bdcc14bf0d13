#!/bin/sh
# Throughput of the encrypted transfer channel against a plain socket, both over
# loopback in a private network namespace (needs root). Argument: MiB to move.
set -eu
cd "$(dirname "$0")/.."
./outils/construire.sh > /dev/null
exec ./build/tests/reseau/banc_canal "${1:-4096}"
