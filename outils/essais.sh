#!/bin/sh
# Installs what is needed, builds, and runs every test; says how long the build
# and the tests took, and at what load, to compare with the README's figures.
set -eu
cd "$(dirname "$0")/.."
charge() { cut -d' ' -f1 /proc/loadavg; }
./outils/installer.sh
debut=$(date +%s)
./outils/construire.sh
construit=$(date +%s)
echo "Construction : $((construit - debut)) s (charge $(charge))"
statut=0
ctest --test-dir build --output-on-failure -j "$(nproc)" || statut=$?
echo "Essais : $(($(date +%s) - construit)) s (charge $(charge))"
exit "$statut"
