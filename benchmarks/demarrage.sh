#!/bin/sh
# Start-up cost: the processor time (user + system) the window spends until its
# first frame is drawn. The program runs under Xvfb with an empty home, takes
# its own screenshot at frame 0 into a file name it does not write (no ".png"),
# and so quits one frame later: the figure is the whole process, start and exit
# included. Median of BANC_TOURS runs (default 7) of each command, the commands
# taken in turn so that a machine that changes speed weighs on all of them.
#
# Beside it: the same figure for a bare SDL2 + OpenGL 3 window that compiles one
# shader, draws and reads back one frame (benchmarks/fenetre_nue.c), the floor
# that the platform sets; and, when BANC_REFERENCE names another build of the
# program (an earlier commit's, say), that build's figure. Goal: 0.5 s.
# BANC_PROGRAMME runs another build than build/brenvik-vodezevur.
set -eu
cd "$(dirname "$0")/.."
if [ -z "${BANC_PROGRAMME:-}" ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
    cmake --build build --target brenvik-vodezevur > /dev/null
    BANC_PROGRAMME=$(pwd)/build/brenvik-vodezevur
fi
tours=${BANC_TOURS:-7}
travail=$(mktemp -d "${TMPDIR:-/tmp}/bv-banc-demarrage.XXXXXX")
trap 'rm -rf "$travail"' EXIT INT TERM

# shellcheck disable=SC2046
cc -O2 -o "$travail/fenetre_nue" benchmarks/fenetre_nue.c $(pkg-config --cflags --libs sdl2) -lGL

cat > "$travail/mesurer.sh" <<'SH'
# Under one Xvfb: each command in turn, `tours` times; one line "name seconds" a run.
set -eu
travail=$1 tours=$2 programme=$3 reference=$4
mesurer() {  # name, then the command
    nom=$1
    shift
    rm -rf "$travail/maison"
    mkdir -p "$travail/maison/config"
    env -u DBUS_SESSION_BUS_ADDRESS -u QMX_CAPTURE_PAGE -u QMX_AUTO -u QMX_CAPTURE_APROPOS -u QMX_THEME \
        HOME="$travail/maison" XDG_CONFIG_HOME="$travail/maison/config" \
        QMX_CAPTURE="$travail/image.aucune" QMX_CAPTURE_IMAGE=0 \
        /usr/bin/time -f "$nom %U %S" -a -o "$travail/temps" "$@" > /dev/null 2>&1
}
for _ in $(seq "$tours"); do
    mesurer programme "$programme"
    mesurer fenetre_nue "$travail/fenetre_nue"
    if [ -n "$reference" ]; then mesurer reference "$reference"; fi
done
SH
# -noreset: the runs follow one another, and a server that resets after each
# one's end could refuse the next one's connection (a run that measures nothing).
xvfb-run -a -s '-screen 0 1400x900x24 -noreset' sh "$travail/mesurer.sh" "$travail" "$tours" "$BANC_PROGRAMME" \
    "${BANC_REFERENCE:-}"

mediane() {  # median of the user + system seconds of one command's runs
    awk -v nom="$1" '$1 == nom { print $2 + $3 }' "$travail/temps" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "?"; else printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
programme=$(mediane programme)
nue=$(mediane fenetre_nue)
echo "processeur jusqu'à la première image (médiane de $tours, utilisateur + système) :"
echo "  programme      : $programme s   (but : 0,5 s)"
echo "  fenêtre nue    : $nue s"
echo "$programme $nue" | awk '{ printf "  rapport programme / fenêtre nue : %.2f\n", $1 / $2 }'
if [ -n "${BANC_REFERENCE:-}" ]; then
    reference=$(mediane reference)
    echo "  référence      : $reference s   ($BANC_REFERENCE)"
    echo "$programme $reference" | awk '{ printf "  rapport programme / référence : %.2f\n", $1 / $2 }'
fi
