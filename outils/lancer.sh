#!/bin/sh
# Installs what is needed, builds the program and starts it with the given
# arguments. It builds into build/ of the clone when the person running it may
# build there (no build/ yet and the clone is theirs to write, or a build/ of
# their own); otherwise, as in a clone root made, into a folder of their own
# cache, so that nothing of the clone is written nor changes owner. The tests
# build into build-essais/ (outils/essais.sh): they run as root and the program
# as the person, so that neither finds the other's files in its folder,
# whichever runs first.
set -eu
cd "$(dirname "$0")/.."
./outils/installer.sh
if [ -d build ] && [ -O build ] && [ -w build ]; then
    dossier=build
elif [ ! -e build ] && [ ! -L build ] && [ -w . ]; then
    dossier=build
else
    cache=${XDG_CACHE_HOME:-}
    case $cache in
        /*) ;;
        *) cache="${HOME:?HOME n'est pas défini}/.cache" ;;
    esac
    # One folder per clone: a build folder serves one source folder only.
    dossier="$cache/brenvik-vodezevur/build-$(pwd -P | cksum | cut -d ' ' -f 1)"
    mkdir -p "$dossier"
fi
# The build speaks only when it has something to say: nothing when the program
# is up to date, one line once something is compiled or linked, and all it
# printed when it fails.
journal=$(mktemp "${TMPDIR:-/tmp}/bv-construction.XXXXXX")
trap 'rm -f "$journal"' EXIT
trap 'exit 130' INT TERM
exec 4>&1
statut=$({ {
    ./outils/construire.sh "$dossier" brenvik-vodezevur 2>&1
    echo $? >&3
} | tee "$journal" | awk -v dossier="$dossier" '
    /^\[[0-9]+\/[0-9]+\] (Building|Linking) / && !annonce {
        print "Construction de brenvik-vodezevur dans " dossier "…"
        annonce = 1
        fflush()
    }' >&4; } 3>&1)
exec 4>&-
if [ "$statut" -ne 0 ]; then
    cat "$journal" >&2
    exit "$statut"
fi
rm -f "$journal"
trap - EXIT INT TERM
exec "$dossier/brenvik-vodezevur" "$@"
