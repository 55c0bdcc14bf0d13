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
# The build's status comes out on descriptor 3 whatever it is: under `set -e`
# a failing command would end the group before it could tell.
statut=$({ {
    if ./outils/construire.sh "$dossier" brenvik-vodezevur 2>&1; then echo 0 >&3; else echo $? >&3; fi
} | tee "$journal" | awk -v dossier="$dossier" '
    /^\[[0-9]+\/[0-9]+\] (Building|Linking) / && !annonce {
        print "Construction de brenvik-vodezevur dans " dossier "…"
        annonce = 1
        fflush()
    }' >&4; } 3>&1)
exec 4>&-
if [ "$statut" != 0 ]; then
    cat "$journal" >&2
    # Nothing said (the build was cut short) is a failure too.
    case $statut in '' | *[!0-9]*) statut=1 ;; esac
    exit "$statut"
fi
rm -f "$journal"
trap - EXIT INT TERM
exec "$dossier/brenvik-vodezevur" "$@"
