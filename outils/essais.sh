#!/bin/sh
# Installs what is needed, builds into build-essais/ and runs every test; says
# how long the build and the tests took, and at what load, to compare with the
# README's figures: the mean of the one-minute load average read every 5 seconds
# through each, and the share of the processors' time that was busy (/proc/stat).
# The program builds apart, into build/ (outils/lancer.sh): the tests run as root
# and the program as the person, and neither finds the other's files in its
# folder, whichever runs first.
set -eu
cd "$(dirname "$0")/.."
dossier=build-essais

# The processors' busy and total time since boot, in clock ticks.
temps_processeurs() {
    awk '/^cpu / { t = 0; for (i = 2; i <= 9; i++) t += $i; print t - $5 - $6, t; exit }' /proc/stat
}

releves=$(mktemp "${TMPDIR:-/tmp}/bv-charge.XXXXXX")
echantillonneur=""
arreter_releves() {
    if [ -n "$echantillonneur" ]; then
        kill "$echantillonneur" 2>/dev/null || true
        wait "$echantillonneur" 2>/dev/null || true
        echantillonneur=""
    fi
}
trap 'arreter_releves; rm -f "$releves"' EXIT
trap 'exit 130' INT TERM

# Runs the command given while the load is read; `duree`, `charge`, `occupe`
# and `statut` then say how it went.
mesurer() {
    : > "$releves"
    (while :; do cut -d' ' -f1 /proc/loadavg; sleep 5; done) >> "$releves" &
    echantillonneur=$!
    avant=$(temps_processeurs)
    debut=$(date +%s)
    statut=0
    "$@" || statut=$?
    duree=$(($(date +%s) - debut))
    apres=$(temps_processeurs)
    arreter_releves
    charge=$(awk '{ s += $1; n++ } END { if (n) printf "%.1f", s / n; else print "?" }' "$releves" | tr . ,)
    occupe=$(echo "$avant $apres" | awk '{ t = $4 - $2; if (t > 0) printf "%.0f", 100 * ($3 - $1) / t; else print "?" }')
}

bilan() {
    echo "$1 : $duree s, charge moyenne $charge (charge sur 1 min relevée toutes les 5 s), processeurs occupés à $occupe %"
}

./outils/installer.sh
mesurer ./outils/construire.sh "$dossier"
[ "$statut" -eq 0 ] || exit "$statut"
bilan Construction
mesurer ctest --test-dir "$dossier" --output-on-failure -j "$(nproc)"
bilan Essais
exit "$statut"
