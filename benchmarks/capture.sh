#!/usr/bin/env bash
# Times a capture to a folder against `cp -a` and `rsync -a` of the same profile
# onto the same disk, and a restore ("--essai-restaurer" into an empty target)
# against `cp -a` of the migration folder, each with the same final flush
# (`sync -f` of the destination's file system, which the capture does itself),
# cold (page cache dropped) and warm (source read into the cache), the commands' own
# code in the cache either way, on two trees:
#   A: 10,000 files of 0.1 to 16 KB and 2 files of 200 MiB;
#   B: 40,000 files of 0.1 to 64 KB and 3 files of 300 MiB.
# Every run writes into a new destination, deleted after the run and outside its
# time. Prints the median of the runs and the ratios, then the peak memory of a
# capture and a restore of 100,000 files (limit 64 MiB) and of a capture of a
# document tree (20,000 files of 1 to 200 KB and 20 of 32 MiB), with the user
# processor time of the capture of 100,000 files; then the capture of 300
# databases with their journals beside that of the same files forming no group;
# then the cost of the password-export check that a capture runs on the first
# block of every file, timed alone
# over 100,000 synthetic blocks of each kind; then the system calls per file of
# a capture of 3,000 small files beside those of `cp -a` (run as root, also of
# the capture as an ordinary user, uid 65534, who must reach BANC_DOSSIER), and
# of its restore into a profile and onto a data disk beside `cp -a` of the
# migration folder.
# Given BANC_REFERENCE, another build of the program (an earlier commit's, in a
# build folder of its own), the capture of 100,000 files, the databases, the
# export check and the system calls are measured with it too, and printed
# beside (with their ratio where it is a time).
#
#   benchmarks/capture.sh [DIVISOR]
#
# DIVISOR (default 1) divides every count and size, for a quick look
# (`benchmarks/capture.sh 10` runs in well under a minute).
# Environment: BANC_DOSSIER (working folder, default $TMPDIR or /tmp; source and
# copies share its disk), BANC_PROGRAMME (default build/brenvik-vodezevur),
# BANC_TOURS (timed runs of each command per tree and cache state, default 3),
# BANC_ARBRES (default "A B"; empty: no timed tree), BANC_MEMOIRE (files of the
# memory check, default 100000, the document tree a fifth of it; 0 skips both), BANC_APPELS (files of the system-call
# count, default 3000; 0 skips it; needs strace), BANC_BASES (databases of the
# group timing, default 300; 0 skips it), BANC_EXPORTS (blocks of each
# kind the export check is timed on, default 100000; 0 skips it; the check is
# linked from the libraries beside the program, in its build folder, and built
# with g++). Dropping the page cache needs root; without it only warm figures
# are given.
set -euo pipefail

diviseur=${1:-1}
racine_depot=$(cd "$(dirname "$0")/.." && pwd)
programme=${BANC_PROGRAMME:-$racine_depot/build/brenvik-vodezevur}
reference=${BANC_REFERENCE:-}
tours=${BANC_TOURS:-3}
arbres=${BANC_ARBRES-A B}
base=${BANC_DOSSIER:-${TMPDIR:-/tmp}}
banc=$(mktemp -d "$base/bv-banc-capture-XXXXXX")
trap 'rm -rf "$banc"' EXIT

[ -x "$programme" ] || { echo "Programme introuvable : $programme (construire d'abord : outils/construire.sh)" >&2; exit 1; }
[ -z "$reference" ] || [ -x "$reference" ] || { echo "Référence introuvable : $reference" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time manque (paquet time)" >&2; exit 1; }
command -v rsync > /dev/null || { echo "rsync manque" >&2; exit 1; }

peut_vider=0
if [ -n "$arbres" ]; then
    if [ -w /proc/sys/vm/drop_caches ] && sync && echo 3 > /proc/sys/vm/drop_caches 2> /dev/null; then peut_vider=1; fi
    [ $peut_vider = 1 ] || echo "(cache non vidable sans root : mesures à chaud seulement)"
fi

# generer FOLDER SMALL_FILES MAX_BYTES LARGE_FILES LARGE_MIB
generer() {
    /usr/bin/python3 - "$@" <<'PY'
import os, random, sys
profil, petits, maxi, gros, mio = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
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
    taille = int(100 * ((maxi / 100) ** aleas.random()))  # 100 B to the maximum, most of them small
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
}

# The code of the commands timed, with their libraries.
codes=$(for outil in "$programme" "$(command -v cp)" "$(command -v rsync)" "$(command -v sync)"; do
    echo "$outil"
    ldd "$outil" | awk '/=> \// { print $3 }'
done | sort -u)

# preparer COLD(0|1) SOURCE: the page cache as the run must find it.
preparer() {
    sync
    # Also when warm: right after a mass deletion, ext4 skips the inodes it still
    # holds as recently deleted, which slows the next copy several fold; dropping
    # the caches ends that, and the source is then read back in.
    [ $peut_vider = 1 ] && echo 3 > /proc/sys/vm/drop_caches
    [ "$1" = 1 ] || find "$2" -type f -exec cat {} + > /dev/null
    # The commands' own code is read back in either way: in use, the program is
    # already running when a copy starts, and only the data's cache state is
    # measured (loading a windowed program's hundred libraries from the disk
    # would otherwise count against it, and not against cp).
    # shellcheck disable=SC2086
    cat $codes > /dev/null
}

# une_mesure NAME COMMAND... (the command sees $cible, a path that does not exist
# yet in a new folder): appends "seconds peak_kib" to $banc/mesures/NAME.
une_mesure() {
    local nom=$1
    shift
    /usr/bin/time -v -o "$banc/temps" "$@" > "$banc/sortie" 2>&1 || {
        echo "$nom a échoué :" >&2
        cat "$banc/sortie" >&2
        exit 1
    }
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%s ", s }
                /Maximum resident set size/ { print $2 }' "$banc/temps" >> "$banc/mesures/$nom"
}

mediane() { sort -n "$banc/mesures/$1" | awk '{ s[NR] = $1; m[NR] = $2 } END { i = int((NR + 1) / 2); print s[i], m[i] }'; }

# The tools, each writing to $cible and flushing its file system before it ends.
capture() { "$programme" --essai-capture "$profil" "$cible"; }
cp_sync() { cp -a "$profil" "$cible" && sync -f "$(dirname "$cible")"; }
rsync_sync() { rsync -a "$profil/" "$cible/" && sync -f "$(dirname "$cible")"; }
restauration() { "$programme" --essai-restaurer "$migration" "$cible" && sync -f "$(dirname "$cible")"; }
cp_migration() { cp -a "$migration" "$cible" && sync -f "$(dirname "$cible")"; }
export -f capture cp_sync rsync_sync restauration cp_migration
export programme

ratio() { awk "BEGIN { printf \"%.2f\", $1 / ($2 > 0 ? $2 : 0.01) }"; }

for arbre in $arbres; do
    case $arbre in
        A) petits=10000 maxi=16384 gros=2 mio=200 ;;
        B) petits=40000 maxi=65536 gros=3 mio=300 ;;
        *) echo "Arbre inconnu : $arbre" >&2; exit 1 ;;
    esac
    petits=$((petits / diviseur)) mio=$((mio / diviseur))
    rm -rf "$banc/source" "$banc/migration"
    export profil=$banc/source/Users/Banc migration=$banc/migration/m
    generer "$profil" "$petits" "$maxi" "$gros" "$mio"
    echo
    echo "Arbre $arbre : $petits fichiers de 0,1 à $((maxi / 1024)) Ko et $gros de $mio Mio ($(du -sh "$banc/source" | cut -f1))"
    # The migration folder the restores read, made once.
    "$programme" --essai-capture "$profil" "$migration" > /dev/null
    etats=(0)
    [ $peut_vider = 1 ] && etats=(1 0)
    for froid in "${etats[@]}"; do
        rm -rf "$banc/mesures"
        mkdir -p "$banc/mesures"
        for _ in $(seq "$tours"); do
            for outil in capture cp_sync rsync_sync restauration cp_migration; do
                case $outil in
                    restauration | cp_migration) source_lue=$banc/migration ;;
                    *) source_lue=$banc/source ;;
                esac
                mkdir -p "$banc/copie"
                export cible=$banc/copie/destination
                preparer "$froid" "$source_lue"
                une_mesure "$outil" bash -c "$outil"
                rm -rf "$banc/copie"
            done
        done
        # The restore writes its report sheets into the migration folder.
        rm -f "$banc/migration/m/rapport-essai.html" "$banc/migration/m/fiche-essai.html"
        [ "$froid" = 1 ] && libelle="froid (cache vidé)" || libelle="chaud (source en cache)"
        declare -A t=() m=()
        for outil in capture cp_sync rsync_sync restauration cp_migration; do
            read -r t[$outil] m[$outil] < <(mediane "$outil")
        done
        echo "  À $libelle, médiane de $tours :"
        printf '    %-40s %9s %12s\n' "commande" "secondes" "mémoire max"
        for outil in capture cp_sync rsync_sync restauration cp_migration; do
            case $outil in
                capture) nom="--essai-capture (BLAKE3, syncfs)" ;;
                cp_sync) nom="cp -a puis sync -f" ;;
                rsync_sync) nom="rsync -a puis sync -f" ;;
                restauration) nom="--essai-restaurer puis sync -f" ;;
                cp_migration) nom="cp -a de la migration puis sync -f" ;;
            esac
            printf '    %-40s %9.2f %9d Kio\n' "$nom" "${t[$outil]}" "${m[$outil]}"
        done
        echo "    capture ÷ (cp -a + sync) : $(ratio "${t[capture]}" "${t[cp_sync]}") (but ≤ 0,70) ;" \
            "capture ÷ (rsync -a + sync) : $(ratio "${t[capture]}" "${t[rsync_sync]}") (but ≤ 0,50)"
        echo "    restauration ÷ (cp -a de la migration + sync) : $(ratio "${t[restauration]}" "${t[cp_migration]}") (but ≤ 0,70)"
        unset t m
    done
done

# Peak memory of a capture and of a restore of a profile of many small files:
# both must stay under 64 MiB.
nombre=${BANC_MEMOIRE:-100000}
nombre=$((nombre / diviseur))
if [ "$nombre" -gt 0 ]; then
    rm -rf "$banc/source" "$banc/migration"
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
    utilisateur() { awk -F': ' '/User time \(seconds\)/ { print $2 }' "$1"; }
    /usr/bin/time -v -o "$banc/temps-capture" "$programme" --essai-capture "$memoire/profil/Users/Banc" "$memoire/migration" > "$banc/sortie" 2>&1 ||
        { cat "$banc/sortie" >&2; exit 1; }
    if [ -n "$reference" ]; then
        /usr/bin/time -v -o "$banc/temps-reference" "$reference" --essai-capture "$memoire/profil/Users/Banc" "$memoire/migration-reference" > "$banc/sortie" 2>&1 ||
            { cat "$banc/sortie" >&2; exit 1; }
        rm -rf "$memoire/migration-reference"
    fi
    /usr/bin/time -v -o "$banc/temps-restauration" "$programme" --essai-restaurer "$memoire/migration" "$memoire/cible" > "$banc/sortie" 2>&1 ||
        { cat "$banc/sortie" >&2; exit 1; }
    restaures=$(find "$memoire/cible" -type f | wc -l)
    printf '  %-34s %9d Kio (limite 65536 Kio), %s s de processeur (utilisateur)\n' "--essai-capture" \
        "$(pic "$banc/temps-capture")" "$(utilisateur "$banc/temps-capture")"
    if [ -n "$reference" ]; then
        printf '  %-34s %9d Kio, %s s de processeur (utilisateur) ; rapport %s\n' "--essai-capture, référence" \
            "$(pic "$banc/temps-reference")" "$(utilisateur "$banc/temps-reference")" \
            "$(ratio "$(utilisateur "$banc/temps-capture")" "$(utilisateur "$banc/temps-reference")")"
    fi
    printf '  %-34s %9d Kio (limite 65536 Kio), %d fichiers restaurés\n' "--essai-restaurer" "$(pic "$banc/temps-restauration")" "$restaures"

    # A document tree: files of every size up to what a copy reads at once, and
    # large ones, which fill every buffer a copying thread keeps.
    rm -rf "$memoire"
    documents=$((nombre / 5))
    mio_gros=$((32 / diviseur > 0 ? 32 / diviseur : 1))
    /usr/bin/python3 - "$memoire/documents/Users/Banc" "$documents" 20 "$mio_gros" <<'PY'
import os, random, sys
profil, petits, gros, mio = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
aleas = random.Random(20240602)
bloc = os.urandom(1 << 20)
for i in range(petits):
    dossier = os.path.join(profil, "Documents", f"classeur {i // 2000}", f"dossier {i // 50}")
    if i % 50 == 0:
        os.makedirs(dossier, exist_ok=True)
    taille = aleas.randrange(1024, 200 * 1024)
    debut = aleas.randrange(len(bloc) - taille)
    with open(os.path.join(dossier, f"document {i}.pdf"), "wb") as f:
        f.write(bloc[debut:debut + taille])
for i in range(gros):
    dossier = os.path.join(profil, "Documents", f"classeur {i % 10}")
    os.makedirs(dossier, exist_ok=True)
    with open(os.path.join(dossier, f"archive {i}.zip"), "wb") as f:
        for j in range(mio):
            f.write(bloc[j % 7:] + bloc[:j % 7])
PY
    /usr/bin/time -v -o "$banc/temps-documents" "$programme" --essai-capture "$memoire/documents/Users/Banc" "$memoire/migration-documents" > "$banc/sortie" 2>&1 ||
        { cat "$banc/sortie" >&2; exit 1; }
    printf '  %-34s %9d Kio (%d documents de 1 à 200 Ko et 20 de %d Mio)\n' "--essai-capture, documents" "$(pic "$banc/temps-documents")" "$documents" "$mio_gros"
    rm -rf "$memoire"
fi

# Databases with their journals: each database and its journal are stored as
# one state, so a capture of 300 of them is timed beside that of the same files
# whose journals are named so that no group forms (what a group costs above
# the files themselves), and beside the reference build when given. Warm cache,
# the median of BANC_TOURS runs, each into a new destination.
bases=${BANC_BASES:-300}
bases=$((bases / diviseur))
if [ "$bases" -gt 0 ]; then
    echo
    echo "Bases de données et leurs journaux : $bases bases de 256 Kio, chacune avec un journal de 32 Kio"
    for forme in groupes seules; do
        /usr/bin/python3 - "$banc/bases-$forme/Users/Banc" "$bases" "$forme" <<'PY'
import os, sys
profil, nombre, forme = sys.argv[1], int(sys.argv[2]), sys.argv[3]
suffixe = "-journal" if forme == "groupes" else ".journal-copie"
for i in range(nombre):
    dossier = os.path.join(profil, "Documents", f"programme {i // 30}", f"profil {i}")
    os.makedirs(dossier, exist_ok=True)
    with open(os.path.join(dossier, "places.sqlite"), "wb") as f:
        f.write(bytes([i % 251]) * (256 << 10))
    with open(os.path.join(dossier, "places.sqlite" + suffixe), "wb") as f:
        f.write(bytes([i % 241]) * (32 << 10))
PY
    done
    # temps_bases PROGRAM FORM: the medians of the capture's wall-clock and user
    # processor seconds, "wall user".
    temps_bases() {
        local i
        : > "$banc/mesures-bases"
        for i in $(seq "$tours"); do
            find "$banc/bases-$2" -type f -exec cat {} + > /dev/null
            /usr/bin/time -f '%e %U' -o "$banc/temps" "$1" --essai-capture "$banc/bases-$2/Users/Banc" \
                "$banc/migration-bases" > "$banc/sortie" 2>&1 || { cat "$banc/sortie" >&2; exit 1; }
            cat "$banc/temps" >> "$banc/mesures-bases"
            rm -rf "$banc/migration-bases"
        done
        local e u
        e=$(awk '{ print $1 }' "$banc/mesures-bases" | sort -n | awk '{ s[NR] = $1 } END { print s[int((NR + 1) / 2)] }')
        u=$(awk '{ print $2 }' "$banc/mesures-bases" | sort -n | awk '{ s[NR] = $1 } END { print s[int((NR + 1) / 2)] }')
        echo "$e $u"
    }
    for nom in programme reference; do
        executable=$programme
        [ $nom = programme ] || executable=$reference
        [ -n "$executable" ] || continue
        read -r groupes groupes_u < <(temps_bases "$executable" groupes)
        read -r seules seules_u < <(temps_bases "$executable" seules)
        echo "  --essai-capture$([ $nom = programme ] || echo ', référence') :"
        printf '    en groupes %6s s (%s s de processeur), sans groupe %6s s (%s s) ; rapports %s et %s\n' \
            "$groupes" "$groupes_u" "$seules" "$seules_u" "$(ratio "$groupes" "$seules")" "$(ratio "$groupes_u" "$seules_u")"
    done
    rm -rf "$banc/bases-groupes" "$banc/bases-seules"
fi

# The password-export check alone, over the same synthetic first blocks, as
# this build and the reference build have it: nanoseconds per block.
# verification_de PROGRAM OUTPUT: the timing program linked against the
# libraries of PROGRAM's build folder; false when it holds none.
verification_de() {
    local construction elements drapeau=""
    construction=$(dirname "$1")
    elements=$construction/src/elements/libelements.a
    [ -f "$elements" ] || return 1
    # Earlier builds only said whether a block was an export.
    nm -C "$elements" | grep -F ' T bv::forme_export_mots_de_passe(' > /dev/null || drapeau=-DBANC_ENTETE_SEULE
    local bibliotheques
    mapfile -t bibliotheques < <(find "$construction/src" "$construction/tiers" -name '*.a')
    # shellcheck disable=SC2046
    g++ -std=c++20 -O2 $drapeau "$racine_depot/benchmarks/verification_export.cpp" -Wl,--start-group \
        "${bibliotheques[@]}" -Wl,--end-group $(pkg-config --libs libsodium libpcre2-8 icu-uc) -pthread -o "$2" ||
        { echo "La mesure de la vérification ne se construit pas contre $construction" >&2; exit 1; }
}
blocs=${BANC_EXPORTS:-100000}
blocs=$((blocs / diviseur))
if [ "$blocs" -gt 0 ]; then
    echo
    echo "Vérification des exports de mots de passe (premier bloc de chaque fichier), ns par bloc, meilleur de 5 :"
    if ! verification_de "$programme" "$banc/verification"; then
        echo "  (bibliothèques introuvables à côté de $programme : mesure sautée)"
    else
        "$banc/verification" "$blocs" > "$banc/verification.txt"
        if [ -n "$reference" ]; then
            verification_de "$reference" "$banc/verification-reference" ||
                { echo "Bibliothèques introuvables à côté de $reference" >&2; exit 1; }
            "$banc/verification-reference" "$blocs" > "$banc/verification-reference.txt"
        else
            cp "$banc/verification.txt" "$banc/verification-reference.txt"
        fi
        paste "$banc/verification.txt" "$banc/verification-reference.txt" |
            while IFS=$'\t' read -r nom nombre ns exports _ _ ns_reference exports_reference; do
                if [ -n "$reference" ]; then
                    printf '  %-42s %7d blocs : %8d ns, référence %8d ns, rapport %s\n' "$nom" "$nombre" "$ns" \
                        "$ns_reference" "$(ratio "$ns" "$ns_reference")"
                else
                    printf '  %-42s %7d blocs : %8d ns\n' "$nom" "$nombre" "$ns"
                fi
                if [ "$exports" != 0 ] || [ "$exports_reference" != 0 ]; then
                    echo "un bloc de données a été pris pour un export" >&2
                    exit 1
                fi
            done
    fi
fi

# System calls per file, counted by `strace -f -c` (every thread; it slows the
# run but not the count): those of a run over a profile of small files, less
# those of the same run over the profile empty, over the number of files. A
# capture, the same run as an ordinary user when this runs as root, a restore
# of the capture into an empty profile and onto a data disk (its stored folder
# as a folder of the old PC whose place is on a disk under /mnt: a fresh tmpfs
# in a mount namespace of its own, which needs root and unshare), each beside
# the reference build when one is given, and `cp -a` of the same folders.
appels=${BANC_APPELS:-3000}
appels=$((appels / diviseur))
if [ "$appels" -gt 0 ]; then
    echo
    if ! command -v strace > /dev/null; then
        echo "Appels système : strace manque (paquet strace)"
    else
        rm -rf "$banc/source" "$banc/migration" "$banc/memoire"
        a=$banc/appels
        /usr/bin/python3 - "$a/plein/Users/Banc" "$appels" <<'PY'
import os, random, sys
profil, nombre = sys.argv[1], int(sys.argv[2])
aleas = random.Random(20240601)
for i in range(nombre):
    dossier = os.path.join(profil, "Documents", f"dossier {i // 100}")
    if i % 100 == 0:
        os.makedirs(dossier, exist_ok=True)
    with open(os.path.join(dossier, f"note {i}.txt"), "wb") as f:
        f.write(os.urandom(aleas.randrange(100, 16384)))
PY
        mkdir -p "$a/vide/Users/Banc/Documents"
        # The same stored folders for every build: the program's own capture.
        for profil in plein vide; do
            "$programme" --essai-capture "$a/$profil/Users/Banc" "$a/migration-$profil" > /dev/null
            cp -a "$a/migration-$profil" "$a/migration-$profil-disque"
            /usr/bin/python3 "$racine_depot/benchmarks/autre_sur_disque.py" "$a/migration-$profil-disque/manifest.json"
        done
        export CIBLE=$a/cible
        sur_disque=$racine_depot/benchmarks/sur_disque.sh
        # Another account, for the capture as an ordinary user: it reads the
        # profile and writes into a folder of its own.
        autre=""
        if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
            autre="setpriv --reuid=65534 --regid=65534 --clear-groups"
            chmod 755 "$banc" "$a"
        fi
        # appels_de CASE PROGRAM [FULL]: the calls of one run of the case, its target made anew.
        appels_de() {
            local cas=$1 prog=$2 p=${3:-plein}
            rm -rf "$CIBLE" "$a/copie" && mkdir -p "$CIBLE" "$a/copie"
            local commande
            case $cas in
                capture) commande=("$prog" --essai-capture "$a/$p/Users/Banc" "$a/copie/destination") ;;
                capture-utilisateur)
                    chown 65534:65534 "$a/copie"
                    # shellcheck disable=SC2206
                    commande=($autre "$prog" --essai-capture "$a/$p/Users/Banc" "$a/copie/destination") ;;
                cp) commande=(cp -a "$a/$p/Users/Banc" "$a/copie/destination") ;;
                restauration) commande=("$prog" --essai-restaurer "$a/migration-$p" "$CIBLE/Banc") ;;
                cp-migration) commande=(cp -a "$a/migration-$p" "$CIBLE/copie") ;;
                disque) commande=(unshare -m "$sur_disque" "$prog" --essai-restaurer "$a/migration-$p-disque" "$CIBLE/Banc") ;;
                cp-disque)
                    mkdir -p "$a/migration-$p/fichiers/Documents"
                    commande=(unshare -m "$sur_disque" cp -a "$a/migration-$p/fichiers/Documents" /mnt/donnees/Arbre) ;;
            esac
            strace -f -c -o "$a/compte.txt" "${commande[@]}" > "$a/sortie" 2>&1 || { cat "$a/sortie" >&2; exit 1; }
            if [ "$cas" = disque ] && [ "$p" = plein ] && ! grep -q "Arbre : $appels fichier(s) dans /mnt/donnees/Arbre" "$a/sortie"; then
                echo "restauration sur le disque de données :" >&2
                cat "$a/sortie" >&2
                exit 1
            fi
            awk '$NF == "total" { print $4 }' "$a/compte.txt"
        }
        par_fichier() {
            local plein vide
            plein=$(appels_de "$1" "$2" plein)
            vide=$(appels_de "$1" "$2" vide)
            awk "BEGIN { printf \"%.2f\", ($plein - $vide) / $appels }"
        }
        echo "Appels système par fichier ($appels petits fichiers, moins le même profil vide) :"
        cas_mesures="capture restauration"
        [ -n "$autre" ] && cas_mesures="capture capture-utilisateur restauration"
        if [ "$(id -u)" = 0 ] && command -v unshare > /dev/null; then
            cas_mesures="$cas_mesures disque"
        else
            echo "  (utilisateur ordinaire et disque de données : root, setpriv et unshare nécessaires, mesures sautées)"
        fi
        for cas in $cas_mesures; do
            case $cas in
                capture) nom="--essai-capture" temoin=cp ;;
                capture-utilisateur) nom="--essai-capture (utilisateur)" temoin="" ;;
                restauration) nom="--essai-restaurer dans le profil" temoin=cp-migration ;;
                disque) nom="--essai-restaurer sur un disque" temoin=cp-disque ;;
            esac
            ligne=$(printf '  %-34s %7s' "$nom" "$(par_fichier "$cas" "$programme")")
            [ -n "$reference" ] && ligne="$ligne, référence $(par_fichier "$cas" "$reference")"
            [ -n "$temoin" ] && ligne="$ligne, cp -a $(par_fichier "$temoin" "")"
            echo "$ligne"
        done
        rm -rf "$a"
    fi
fi
