#!/bin/sh
# Cleaner analysis speed: measures a fabricated browser-like cache (100000 files
# by default, in two levels of folders) with the cleaner's analysis, then with
# `du -sb` over the same folder, warm caches for both, best of three runs each.
# Prints both times and their ratio (analysis / du; below 1 is faster than du).
# Argument: number of files. Runs where TMPDIR points.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build --target banc_nettoyeur -j4 > /dev/null
banc=$(pwd)/build/tests/nettoyeur/banc_nettoyeur
nombre=${1:-100000}
travail=$(mktemp -d "${TMPDIR:-/tmp}/bv-banc-nettoyeur.XXXXXX")
trap 'rm -rf "$travail"' EXIT INT TERM
cache="$travail/cache"

# Small files of random sizes spread over 256 folders of 16 sub-folders, as in
# a browser's disk cache.
/usr/bin/python3 - "$cache" "$nombre" <<'PY'
import os, random, sys
racine, nombre = sys.argv[1], int(sys.argv[2])
random.seed(7)
for n in range(nombre):
    dossier = os.path.join(racine, "%02x" % (n % 256), "%x" % (n // 256 % 16))
    os.makedirs(dossier, exist_ok=True)
    with open(os.path.join(dossier, "entree-%07d" % n), "wb") as f:
        f.write(b"x" * random.randint(0, 16384))
PY

maintenant() { date +%s.%N; }
meilleur() {  # best wall time of three runs of the command given
    meilleur_temps=""
    for _ in 1 2 3; do
        debut=$(maintenant)
        "$@" > "$travail/sortie"
        fin=$(maintenant)
        temps=$(echo "$debut $fin" | awk '{ printf "%.3f", $2 - $1 }')
        if [ -z "$meilleur_temps" ] || [ "$(echo "$temps $meilleur_temps" | awk '{ print ($1 < $2) }')" = 1 ]; then
            meilleur_temps=$temps
        fi
    done
    echo "$meilleur_temps"
}

"$banc" "$cache" > /dev/null  # warm the metadata caches
t_analyse=$(meilleur "$banc" "$cache")
read -r octets fichiers < "$travail/sortie"
t_du=$(meilleur du -sb "$cache")
octets_du=$(cut -f1 "$travail/sortie")

echo "fichiers : $fichiers   octets (analyse) : $octets   octets (du -sb, dossiers compris) : $octets_du"
echo "analyse : ${t_analyse} s   du -sb : ${t_du} s"
echo "$t_analyse $t_du" | awk '{ printf "rapport analyse / du : %.2f\n", $1 / $2 }'
