#!/bin/sh
# Deep trees: captures a chain of folders N levels deep (a file at its top, on
# a branch 1000 levels down and at its bottom) to a folder, then restores it
# onto an empty profile, with the descriptors of a small desktop (ulimit -n 256),
# and prints the time and peak memory of each for every depth. The memory should
# grow in proportion to the depth (the paths themselves), not to its square.
# Arguments: the depths (default 10000 20000 40000). BANC_DOSSIER: where the
# trees are made (default TMPDIR; a tmpfs such as /dev/shm spares the disk
# 120,000 folders per depth); BANC_PROGRAMME: another build of the program.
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
