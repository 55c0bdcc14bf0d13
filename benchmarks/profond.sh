#!/bin/sh
# Deep trees: captures a chain of folders N levels deep (a file at its top, on
# a branch 1000 levels down and at its bottom) to a folder, then restores it
# onto an empty profile, with the descriptors of a small desktop (ulimit -n 256),
# and prints the time and peak memory of each for every depth. The memory should
# grow in proportion to the depth (the paths themselves), not to its square.
# Arguments: the depths (default 10000 20000 40000). BANC_DOSSIER: where the
# trees are made (default TMPDIR; a tmpfs such as /dev/shm spares the disk
# 120,000 folders per depth); BANC_PROGRAMME: another build of the program.
#
# Then many folders onto a data disk: 8,000 folders 10 deep (800 chains, a small
# file in each), restored as a folder of the old PC into its place on a disk
# mounted under /mnt (a fresh tmpfs in a private mount namespace: needs root
# and unshare), with its folders made and judged side by side by the workers.
# Prints the median of BANC_TOURS runs (default 5) against `cp -a` of the
# stored tree onto the same disk, against BANC_PRECEDENT (another build, the
# previous one, run alternately with it) when given, and, where strace is
# installed, the system calls a file of the restore (the test mode's own
# measure of the total aside), of each build.
# BANC_DISQUE=0 skips it.
set -eu
cd "$(dirname "$0")/.."
if [ -z "${BANC_PROGRAMME:-}" ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
    cmake --build build --target brenvik-vodezevur -j4 > /dev/null
fi
programme=${BANC_PROGRAMME:-$(pwd)/build/brenvik-vodezevur}
[ $# -gt 0 ] || set -- 10000 20000 40000
travail=$(mktemp -d "${BANC_DOSSIER:-${TMPDIR:-/tmp}}/bv-banc-profond.XXXXXX")
trap 'rm -rf "$travail"' EXIT INT TERM
export XDG_CONFIG_HOME="$travail/config"

printf '%8s  %12s  %14s  %12s  %14s\n' niveaux "capture (s)" "capture (Ko)" "restaur. (s)" "restaur. (Ko)"
for niveaux in "$@"; do
    rm -rf "$travail/profil" "$travail/migration" "$travail/cible"
    /usr/bin/python3 - "$travail/profil/Documents" "$niveaux" <<'PY'
import os, sys
racine, niveaux = sys.argv[1], int(sys.argv[2])
os.makedirs(racine)
def poser(dossier, nom, contenu):
    f = os.open(nom, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=dossier)
    os.write(f, contenu)
    os.close(f)
fd = os.open(racine, os.O_RDONLY | os.O_DIRECTORY)
poser(fd, "haut.txt", b"en haut")
for i in range(niveaux):
    os.mkdir("d", dir_fd=fd)
    if i == 1000:
        os.mkdir("cote", dir_fd=fd)
        cote = os.open("cote", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        poser(cote, "milieu.txt", b"au milieu")
        os.close(cote)
    suivant = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = suivant
poser(fd, "fond.txt", b"au fond")
os.close(fd)
PY
    mkdir "$travail/cible"
    mesure() {  # "seconds kilobytes" of the command given, run with 256 descriptors
        ( ulimit -n 256 && /usr/bin/time -f '%e %M' -o "$travail/temps" "$@" > "$travail/sortie" 2>&1 ) || true
        cat "$travail/temps"
    }
    capture=$(mesure "$programme" --essai-capture "$travail/profil" "$travail/migration")
    grep -q '^Capture terminée' "$travail/sortie" || { echo "capture à $niveaux niveaux :" >&2; cat "$travail/sortie" >&2; }
    restauration=$(mesure "$programme" --essai-restaurer "$travail/migration" "$travail/cible")
    grep -q 'Documents : 3 fichier(s) copié(s)' "$travail/sortie" ||
        { echo "restauration à $niveaux niveaux :" >&2; cat "$travail/sortie" >&2; }
    set -- $capture $restauration
    printf '%8s  %12s  %14s  %12s  %14s\n' "$niveaux" "$1" "$2" "$3" "$4"
    set --
done

[ "${BANC_DISQUE:-1}" = 0 ] && exit 0
if [ "$(id -u)" != 0 ] || ! command -v unshare > /dev/null; then
    echo "(disque de données : root et unshare nécessaires, mesure sautée)"
    exit 0
fi
disque=$travail/disque
mkdir -p "$disque"
/usr/bin/python3 - "$disque/profil/Documents" <<'PY2'
import os, sys
racine = sys.argv[1]
for c in range(800):
    d = os.path.join(racine, f"chaine {c}")
    for n in range(10):
        d = os.path.join(d, f"niveau {n}")
        os.makedirs(d)
        with open(os.path.join(d, "note.txt"), "wb") as f:
            f.write(b"x" * (100 + (c * 10 + n) % 900))
PY2
"$programme" --essai-capture "$disque/profil" "$disque/migration" > /dev/null
# The stored folder becomes a folder of the old PC whose place is on the data disk.
/usr/bin/python3 benchmarks/autre_sur_disque.py "$disque/migration/manifest.json"
export CIBLE="$disque/cible"
tours=${BANC_TOURS:-5}
# une_fois COMMAND...: the wall seconds of one run of the command on a fresh disk.
une_fois() {
    unshare -m "$(pwd)/benchmarks/sur_disque.sh" /usr/bin/time -f '%e' -o "$disque/temps" "$@" > "$disque/sortie" 2>&1 ||
        { cat "$disque/sortie" >&2; exit 1; }
    cat "$disque/temps"
}
mediane() { sort -n | awk '{ s[NR] = $1 } END { print s[int((NR + 1) / 2)] }'; }
secondes() {  # median wall seconds of $tours runs of the command
    for _ in $(seq "$tours"); do une_fois "$@"; done | mediane
}
ratio() { awk "BEGIN { printf \"%.2f\", $1 / ($2 > 0 ? $2 : 0.01) }"; }
if [ -n "${BANC_PRECEDENT:-}" ]; then
    # Alternated, run for run, so that a machine whose speed drifts weighs on
    # both alike: the medians of each, and the median of the runs' ratios.
    : > "$disque/paires"
    for _ in $(seq "$tours"); do
        a=$(une_fois "$programme" --essai-restaurer "$disque/migration" "$CIBLE")
        b=$(une_fois "$BANC_PRECEDENT" --essai-restaurer "$disque/migration" "$CIBLE")
        echo "$a $b" >> "$disque/paires"
    done
    restauration=$(cut -d' ' -f1 "$disque/paires" | mediane)
    precedent=$(cut -d' ' -f2 "$disque/paires" | mediane)
    rapport_paires=$(awk '{ printf "%.4f\n", $1 / ($2 > 0 ? $2 : 0.01) }' "$disque/paires" | mediane)
else
    restauration=$(secondes "$programme" --essai-restaurer "$disque/migration" "$CIBLE")
fi
une_fois "$programme" --essai-restaurer "$disque/migration" "$CIBLE" > /dev/null
grep -q 'Arbre : 8000 fichier(s) dans /mnt/donnees/Arbre' "$disque/sortie" ||
    { echo "restauration sur le disque de données :" >&2; cat "$disque/sortie" >&2; }
copie=$(secondes cp -a "$disque/migration/fichiers/Documents" /mnt/donnees/Arbre)
echo
echo "Disque de données : 8000 dossiers sur 10 niveaux, un petit fichier dans chacun, médiane de $tours"
printf '  %-44s %8s s\n' "--essai-restaurer" "$restauration" "cp -a" "$copie"
echo "  restauration ÷ cp -a : $(ratio "$restauration" "$copie")"
if [ -n "${BANC_PRECEDENT:-}" ]; then
    printf '  %-44s %8s s\n' "--essai-restaurer (version précédente)" "$precedent"
    printf '  restauration ÷ version précédente : %.2f (médiane des rapports des %s paires alternées)\n' \
        "$rapport_paires" "$tours"
fi
if command -v strace > /dev/null; then
    for build in "$programme" ${BANC_PRECEDENT:+"$BANC_PRECEDENT"}; do
        unshare -m "$(pwd)/benchmarks/sur_disque.sh" strace -f -qq -o "$disque/appels" "$build" --essai-restaurer \
            "$disque/migration" "$CIBLE" > /dev/null
        [ "$build" = "$programme" ] && quoi="" || quoi=" (version précédente)"
        # The test mode measures the total on a thread of its own, which only walks
        # the migration folder: the one that neither writes nor is the first.
        awk -v quoi="$quoi" '!/resumed>/ { n[$1]++ } /getdents64/ { lit[$1] = 1 }
             /renameat2|mkdirat|openat2/ { ecrit[$1] = 1 }
             NR == 1 { premier = $1 }
             END { for (t in n) { total += n[t]; if (t != premier && lit[t] && !ecrit[t]) mesure += n[t] }
                   printf "  appels système par fichier%s : %.1f (%.1f avec la mesure du total)\n", quoi, (total - mesure) / 8000, total / 8000 }' \
            "$disque/appels"
    done
fi
