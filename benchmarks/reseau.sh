#!/bin/sh
# Network transfer throughput: the program's own receiver ("--essai-recevoir")
# and sender ("--essai-envoyer") move a synthetic profile over loopback, inside a
# private network namespace; the same tree then goes through tar and a plain
# socat pipe on the same loopback. Prints both rates and their ratio.
# Argument: MiB of synthetic files (default 1024); BANC_PETITS=1 makes them all
# 32 KiB files. Runs where TMPDIR points (/dev/shm leaves the disk out). Needs socat.
set -eu

if [ -z "${BV_BANC_DANS_NS:-}" ]; then
    cd "$(dirname "$0")/.."
    ./outils/construire.sh > /dev/null
    command -v socat > /dev/null || { echo "socat manque (apt-get install socat)" >&2; exit 1; }
    # A network namespace of our own: nothing is heard or sent outside it.
    if [ "$(id -u)" -eq 0 ]; then isoler="unshare -n"; else isoler="unshare -rn"; fi
    BV_BANC_DANS_NS=1 exec $isoler sh "$0" "$@"
fi

ip link set lo up
programme=$(pwd)/build/brenvik-vodezevur
mio=${1:-1024}
tours=3
travail=$(mktemp -d "${TMPDIR:-/tmp}/bv-banc-reseau.XXXXXX")
trap 'rm -rf "$travail"' EXIT INT TERM
profil="$travail/Users/Banc"

# Half of the bytes in 32 MiB files, 30 % in 1 MiB files, 20 % in 32 KiB files,
# spread over folders as in a real Documents folder; random, so incompressible.
/usr/bin/python3 - "$profil/Documents" "$mio" "${BANC_PETITS:-}" <<'EOF'
import os, sys
racine, mio, petits = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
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
octets=$(du -sb "$profil" | cut -f1)
fichiers=$(find "$profil" -type f | wc -l)
find "$profil" -type f -exec cat {} + > /dev/null  # both sides read from the page cache

maintenant() { date +%s.%N; }
debit() { echo "$octets $1 $2" | awk '{ printf "%.0f", $1 / 1048576 / ($3 - $2) }'; }

programme_une_fois() {
    destination="$travail/recu-programme"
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
    rm -rf "$destination"
    debit "$debut" "$fin"
}

socat_une_fois() {
    destination="$travail/recu-socat"
    mkdir -p "$destination"
    socat -u TCP-LISTEN:47299,reuseaddr - | tar -x -C "$destination" -f - &
    recepteur=$!
    for _ in $(seq 100); do
        ss -ltn 2>/dev/null | grep -q ':47299 ' && break
        sleep 0.05
    done
    debut=$(maintenant)
    tar -C "$profil" -cf - . | socat -u - TCP:127.0.0.1:47299
    wait "$recepteur"
    fin=$(maintenant)
    rm -rf "$destination"
    debit "$debut" "$fin"
}

mediane() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

mesures_programme=""
mesures_socat=""
for _ in $(seq "$tours"); do
    sync
    mesures_programme="$mesures_programme $(programme_une_fois)"
    sync
    mesures_socat="$mesures_socat $(socat_une_fois)"
done
p=$(mediane $mesures_programme)
s=$(mediane $mesures_socat)
echo "arbre : $(( octets / 1048576 )) Mio en $fichiers fichiers, $tours tours (médiane)"
echo "programme (chiffré, haché, écrit) :$mesures_programme -> $p Mio/s"
echo "tar | socat (en clair)            :$mesures_socat -> $s Mio/s"
echo "rapport : $(echo "$p $s" | awk '{ printf "%.2f", $1 / $2 }')"
