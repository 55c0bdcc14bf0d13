#!/usr/bin/env bash
# Times a capture to a folder against `cp -a` and `rsync -a` of the same profile
# onto the same disk, with cold caches (when allowed) and warm ones, and prints
# the wall-time ratios and the peak memory of each.
#
#   benchmarks/capture.sh [SMALL_FILES [LARGE_FILES [LARGE_MIB]]]
#
# Defaults: 40000 small files (100 B to 64 KiB, about 2000 folders) and 3 files
# of 300 MiB. `benchmarks/capture.sh 2000 1 20` runs in a few seconds.
# Environment: BANC_DOSSIER (working folder, default $TMPDIR or /tmp; source and
# copies share its disk), BANC_PROGRAMME (default build/brenvik-vodezevur),
# BANC_TOURS (timed runs per tool and cache state, best kept; default 1).
# Dropping the page cache needs root; without it only warm figures are given.
set -euo pipefail

petits=${1:-40000}
gros=${2:-3}
mio_gros=${3:-300}
racine_depot=$(cd "$(dirname "$0")/.." && pwd)
programme=${BANC_PROGRAMME:-$racine_depot/build/brenvik-vodezevur}
tours=${BANC_TOURS:-1}
base=${BANC_DOSSIER:-${TMPDIR:-/tmp}}
banc=$(mktemp -d "$base/bv-banc-capture-XXXXXX")
trap 'rm -rf "$banc"' EXIT

[ -x "$programme" ] || { echo "Programme introuvable : $programme (construire d'abord : outils/construire.sh)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time manque (paquet time)" >&2; exit 1; }
command -v rsync > /dev/null || { echo "rsync manque" >&2; exit 1; }

profil=$banc/source/Users/Banc
echo "Profil de $petits petits fichiers et $gros fichier(s) de $mio_gros Mio dans $banc"
/usr/bin/python3 - "$profil" "$petits" "$gros" "$mio_gros" <<'PY'
import os, random, sys
profil, petits, gros, mio = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
aleas = random.Random(20240601)
bloc = os.urandom(1 << 20)
racines = ["Documents", "Pictures", "Desktop", "Music", "Downloads"]
dossiers = []
for i in range(max(1, petits // 20)):
    parties = [aleas.choice(racines)] + [f"d{aleas.randrange(40)}" for _ in range(aleas.randrange(1, 4))] + [f"f{i}"]
    dossiers.append(os.path.join(profil, *parties))
for d in dossiers:
    os.makedirs(d, exist_ok=True)
for i in range(petits):
    taille = int(100 * (655.36 ** aleas.random()))  # 100 B to 64 KiB, most of them small
    debut = aleas.randrange(len(bloc) - taille)
    with open(os.path.join(dossiers[i % len(dossiers)], f"fichier {i}.dat"), "wb") as f:
        f.write(bloc[debut:debut + taille])
videos = os.path.join(profil, "Videos")
os.makedirs(videos, exist_ok=True)
for i in range(gros):
    with open(os.path.join(videos, f"film {i}.mkv"), "wb") as f:
        for j in range(mio):
            f.write(bloc[j % 7:] + bloc[:j % 7])
PY
du -sh "$banc/source" | cut -f1 | sed 's/^/Taille : /'

peut_vider=0
if [ -w /proc/sys/vm/drop_caches ] && sync && echo 3 > /proc/sys/vm/drop_caches 2> /dev/null; then peut_vider=1; fi
[ $peut_vider = 1 ] || echo "(cache non vidable sans root : mesures à chaud seulement)"

# mesurer NAME COLD(0|1) COMMAND... -> "seconds peak_kib" of the best of $tours runs.
mesurer() {
    local nom=$1 froid=$2
    shift 2
    local meilleur="" memoire=0
    for _ in $(seq "$tours"); do
        rm -rf "$banc/copie"
        mkdir -p "$banc/copie"
        sync
        # Also when warm: right after a mass deletion, ext4 skips the inodes it
        # still holds as recently deleted, which slows the next copy several fold;
        # dropping the caches ends that, and the source is then read back in.
        [ $peut_vider = 1 ] && echo 3 > /proc/sys/vm/drop_caches
        [ "$froid" = 1 ] || find "$banc/source" -type f -exec cat {} + > /dev/null
        /usr/bin/time -v -o "$banc/temps" "$@" > "$banc/sortie" 2>&1 || {
            echo "$nom a échoué :" >&2
            cat "$banc/sortie" >&2
            exit 1
        }
        local secondes kib
        secondes=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$banc/temps")
        kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$banc/temps")
        if [ -z "$meilleur" ] || awk "BEGIN { exit !($secondes < $meilleur) }"; then meilleur=$secondes; memoire=$kib; fi
    done
    echo "$meilleur $memoire"
}

capture() { "$programme" --essai-capture "$profil" "$banc/copie/migration"; }
cp_a() { cp -a "$profil" "$banc/copie/"; }
cp_a_sync() { cp -a "$profil" "$banc/copie/" && sync -f "$banc/copie"; }
rsync_a() { rsync -a "$profil/" "$banc/copie/rsync/"; }
export -f capture cp_a cp_a_sync rsync_a
export programme profil banc

etats=(0)
[ $peut_vider = 1 ] && etats=(1 0)
for froid in "${etats[@]}"; do
    [ "$froid" = 1 ] && libelle="froid (cache vidé)" || libelle="chaud (source en cache)"
    declare -A t=() m=()
    for outil in capture cp_a cp_a_sync rsync_a; do
        read -r t[$outil] m[$outil] < <(mesurer "$outil" "$froid" bash -c "$outil")
    done
    echo
    echo "À $libelle :"
    printf '  %-34s %9s %10s %12s\n' "outil" "secondes" "÷ cp -a" "mémoire max"
    for outil in capture cp_a cp_a_sync rsync_a; do
        case $outil in
            capture) nom="--essai-capture (BLAKE3, syncfs)" ;;
            cp_a) nom="cp -a" ;;
            cp_a_sync) nom="cp -a puis sync -f" ;;
            rsync_a) nom="rsync -a" ;;
        esac
        printf '  %-34s %9.2f %10.2f %9d Kio\n' "$nom" "${t[$outil]}" \
            "$(awk "BEGIN { print ${t[$outil]} / (${t[cp_a]} > 0 ? ${t[cp_a]} : 0.01) }")" "${m[$outil]}"
    done
    printf '  capture ÷ (cp -a puis sync) : %.2f ; capture ÷ rsync -a : %.2f\n' \
        "$(awk "BEGIN { print ${t[capture]} / (${t[cp_a_sync]} > 0 ? ${t[cp_a_sync]} : 0.01) }")" \
        "$(awk "BEGIN { print ${t[capture]} / (${t[rsync_a]} > 0 ? ${t[rsync_a]} : 0.01) }")"
    unset t m
done

# Peak memory of a capture and of a restore of a profile of many small files
# (BANC_MEMOIRE files, default 100000; 0 skips it): both must stay under 64 MiB.
nombre=${BANC_MEMOIRE:-100000}
if [ "$nombre" -gt 0 ]; then
    memoire=$banc/memoire
    echo
    echo "Mémoire : profil de $nombre petits fichiers"
    /usr/bin/python3 - "$memoire/profil/Users/Banc" "$nombre" <<'PY'
import os, sys
profil, nombre = sys.argv[1], int(sys.argv[2])
for i in range(nombre):
    dossier = os.path.join(profil, "Documents", f"projet {i // 20000}", f"dossier {i // 100}")
    if i % 100 == 0:
        os.makedirs(dossier, exist_ok=True)
    with open(os.path.join(dossier, f"note numéro {i}.txt"), "wb") as f:
        f.write(b"x" * (i % 200))
PY
    pic() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
    /usr/bin/time -v -o "$banc/temps-capture" "$programme" --essai-capture "$memoire/profil/Users/Banc" "$memoire/migration" > "$banc/sortie" 2>&1 ||
        { cat "$banc/sortie" >&2; exit 1; }
    /usr/bin/time -v -o "$banc/temps-restauration" "$programme" --essai-restaurer "$memoire/migration" "$memoire/cible" > "$banc/sortie" 2>&1 ||
        { cat "$banc/sortie" >&2; exit 1; }
    restaures=$(find "$memoire/cible" -type f | wc -l)
    printf '  %-34s %9d Kio (limite 65536 Kio)\n' "--essai-capture" "$(pic "$banc/temps-capture")"
    printf '  %-34s %9d Kio (limite 65536 Kio), %d fichiers restaurés\n' "--essai-restaurer" "$(pic "$banc/temps-restauration")" "$restaures"
fi
