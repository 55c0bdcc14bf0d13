#!/bin/sh
# Runs the command given with a fresh data disk at /mnt/donnees (a tmpfs) and a
# new empty target folder $CIBLE, in the mount namespace it is started in (run
# it through `unshare -m`, as root): the restore benchmarks onto a data disk.
set -e
mount --make-rprivate /
mount -t tmpfs banc /mnt
mkdir /mnt/donnees
mount -t tmpfs donnees /mnt/donnees
rm -rf "$CIBLE"
mkdir -p "$CIBLE"
exec "$@"
