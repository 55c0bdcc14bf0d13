#!/bin/sh
# Network transfer throughput: the program's own receiver ("--essai-recevoir")
# and sender ("--essai-envoyer") move a synthetic profile over loopback, inside a
# private network namespace; the same tree then goes through tar and socat on the
# same loopback. Prints both rates and their ratio for each tree and each place,
# side by side.
#
# The yardstick is fair to both: socat moves 1 MiB per call on both ends (its
# default buffer is the slow part), and the receiving side flushes its file
# system before the clock stops, as our receiver does before it confirms. Every
# run writes into a new folder, deleted after.
#
# Usage: benchmarks/reseau.sh [MiB] [trees] [places]
#   MiB     size of each synthetic tree (default 1024)
#   trees   "petits" (32 KiB files), "mixte" (32 MiB, 1 MiB and 32 KiB files)
#           or "petits,mixte" (default)
#   places  "disque" (BANC_DISQUE, default /var/tmp), "shm" (/dev/shm) or
#           "disque,shm" (default)
# BANC_PROGRAMME runs another build of the program (a baseline, say); BANC_TOURS
# sets the runs per measure (default 3, median kept). Needs socat.
set -eu

if [ -z "${BV_BANC_DANS_NS:-}" ]; then
    cd "$(dirname "$0")/.."
    if [ -z "${BANC_PROGRAMME:-}" ]; then
        ./outils/construire.sh > /dev/null
        BANC_PROGRAMME=$(pwd)/build/brenvik-vodezevur
    fi
    export BANC_PROGRAMME
    command -v socat > /dev/null || { echo "socat manque (apt-get install socat)" >&2; exit 1; }
    # A network namespace of our own: nothing is heard or sent outside it.
    if [ "$(id -u)" -eq 0 ]; then isoler="unshare -n"; else isoler="unshare -rn"; fi
    BV_BANC_DANS_NS=1 exec $isoler sh "$0" "$@"
fi

ip link set lo up
programme=$BANC_PROGRAMME
mio=${1:-1024}
arbres=$(echo "${2:-petits,mixte}" | tr ',' ' ')
lieux=$(echo "${3:-disque,shm}" | tr ',' ' ')
tours=${BANC_TOURS:-3}

dossier_du_lieu() {
    case $1 in
        disque) echo "${BANC_DISQUE:-/var/tmp}" ;;
        shm) echo /dev/shm ;;
        *) echo "lieu inconnu : $1" >&2; exit 2 ;;
    esac
}

for lieu in $lieux; do dossier_du_lieu "$lieu" > /dev/null; done
for arbre in $arbres; do
    case $arbre in petits|mixte) ;; *) echo "arbre inconnu : $arbre" >&2; exit 2 ;; esac
done

# The source trees live on disk, read from the page cache by both sides.
travail=$(mktemp -d "$(dossier_du_lieu disque)/bv-banc-reseau.XXXXXX")
# One folder per place holds the destinations of the runs, so that whatever a
# failed run leaves behind goes too.
parents=""
nettoyer() { rm -rf "$travail" $parents; }
trap nettoyer EXIT INT TERM
for lieu in $lieux; do
    parent=$(mktemp -d "$(dossier_du_lieu "$lieu")/bv-banc-recu.XXXXXX")
    parents="$parents $parent"
    eval "parent_$lieu=\$parent"
done

# Mixed: half of the bytes in 32 MiB files, 30 % in 1 MiB files, 20 % in 32 KiB
# files; small: 32 KiB files only. Spread over folders as in a real Documents
# folder; random, so incompressible.
creer_arbre() {
    /usr/bin/python3 - "$1/Users/Banc/Documents" "$mio" "$2" <<'EOF'
import os, sys
racine, mio, petits = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "petits"
parts = [(32 << 20, mio * 50 // 100 // 32), (1 << 20, mio * 30 // 100), (32 << 10, mio * 20 // 100 * 32)]
if petits:
    parts = [(32 << 10, mio * 32)]
n = 0
for taille, nombre in parts:
    for i in range(nombre):
        dossier = os.path.join(racine, "dossier-%03d" % (n // 200))
        os.makedirs(dossier, exist_ok=True)
        with open(os.path.join(dossier, "fichier-%06d.bin" % n), "wb") as f:
            f.write(os.urandom(taille))
        n += 1
EOF
}

maintenant() { date +%s.%N; }
debit() { echo "$octets $1 $2" | awk '{ printf "%.0f", $1 / 1048576 / ($3 - $2) }'; }

# A fresh destination folder in the place; each run deletes its own.
nouvelle_destination() { eval "mktemp -d \"\$parent_$1/run.XXXXXX\""; }

programme_une_fois() {
    destination=$(nouvelle_destination "$1")/recu
    sortie="$travail/recevoir.txt"
    "$programme" --essai-recevoir "$destination" > "$sortie" &
    recepteur=$!
    code=""
    for _ in $(seq 100); do
        code=$(sed -n 's/^CODE //p' "$sortie")
        [ -n "$code" ] && break
        sleep 0.05
    done
    debut=$(maintenant)
    # The sender ends once the new PC has written and flushed everything and
    # said so; the receiver itself only looks for the end every 0.2 s.
    "$programme" --essai-envoyer "$profil" 127.0.0.1 "$code" > "$travail/envoyer.txt"
    fin=$(maintenant)
    wait "$recepteur"
    grep -q "^Envoi terminé" "$travail/envoyer.txt" || { cat "$travail/envoyer.txt" >&2; exit 1; }
    grep -q "^Réception terminée : None" "$sortie" || { cat "$sortie" >&2; exit 1; }
    rm -rf "$(dirname "$destination")"
    debit "$debut" "$fin"
}

socat_une_fois() {
    destination=$(nouvelle_destination "$1")
    (socat -b 1048576 -u TCP-LISTEN:47299,reuseaddr - | tar -x -C "$destination" -f - && sync -f "$destination") &
    recepteur=$!
    for _ in $(seq 100); do
        ss -ltn 2>/dev/null | grep -q ':47299 ' && break
        sleep 0.05
    done
    debut=$(maintenant)
    tar -C "$profil" -cf - . | socat -b 1048576 -u - TCP:127.0.0.1:47299
    wait "$recepteur"
    fin=$(maintenant)
    rm -rf "$destination"
    debit "$debut" "$fin"
}

mediane() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

lignes=""
for arbre in $arbres; do
    profil="$travail/$arbre/profil"
    creer_arbre "$profil" "$arbre"
    profil="$profil/Users/Banc"
    octets=$(du -sb "$profil" | cut -f1)
    fichiers=$(find "$profil" -type f | wc -l)
    find "$profil" -type f -exec cat {} + > /dev/null  # both sides read from the page cache
    for lieu in $lieux; do
        mesures_programme=""
        mesures_socat=""
        for _ in $(seq "$tours"); do
            sync
            mesures_programme="$mesures_programme $(programme_une_fois "$lieu")"
            sync
            mesures_socat="$mesures_socat $(socat_une_fois "$lieu")"
        done
        p=$(mediane $mesures_programme)
        s=$(mediane $mesures_socat)
        r=$(echo "$p $s" | awk '{ printf "%.2f", $1 / $2 }')
        echo "$arbre ($(( octets / 1048576 )) Mio, $fichiers fichiers) sur $lieu : programme$mesures_programme, tar|socat$mesures_socat Mio/s" >&2
        lignes="$lignes$(printf '%-8s %-7s %8s %8s %11s %8s' "$arbre" "$lieu" "$(( octets / 1048576 ))" "$fichiers" "$p" "$s") $r
"
    done
    rm -rf "$travail/$arbre"
done

echo "médiane de $tours tours ; Mio/s ; programme : chiffré, haché, écrit, vidé ; tar | socat -b 1048576 : en clair, puis sync"
printf '%-8s %-7s %8s %8s %11s %8s %s\n' arbre lieu Mio fichiers programme tar rapport
printf '%s' "$lignes"
