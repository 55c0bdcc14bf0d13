#!/bin/sh
# The element page's size measure, which also looks for password exports: the
# walk alone (sizes only); the page's scan, which publishes the sizes as soon as
# the walk ends, then opens the files that may be an export by their name and
# size and reads their first bytes; and, for reference, the same walk opening
# every file long enough to be an export. Each cold (page cache, inodes and
# folders dropped) and warm, median of BANC_TOURS runs (default 5), on a
# profile of BANC_FICHIERS files (default 40000) of 0.1 to 64 KB, a twentieth
# of them named ".txt" and a fiftieth ".csv", and one export in 5000.
# Goal: the page's sizes come within 1.1 times the walk alone, cold and warm
# (the export search never delays "Continuer"); opening every file is what the
# search must not do.
# BANC_DOSSIER: where the profile is made (default TMPDIR; its disk is the one
# measured); BANC_CONSTRUCTION: the build folder to use (default build, configured
# and built here). Dropping the caches needs root; without it only warm figures
# are given.
set -eu
cd "$(dirname "$0")/.."
construction=${BANC_CONSTRUCTION:-build}
cmake -S . -B "$construction" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$construction" --target elements blake3 > /dev/null
tours=${BANC_TOURS:-5}
fichiers=${BANC_FICHIERS:-40000}
travail=$(mktemp -d "${BANC_DOSSIER:-${TMPDIR:-/tmp}}/bv-banc-mesure.XXXXXX")
trap 'rm -rf "$travail"' EXIT INT TERM

cat > "$travail/mesure.cpp" <<'CPP'
// mesure FOLDER tailles|page|tout: prints the seconds until the sizes were
// known, until the scan ended, and the number of exports found.
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "commun/arborescence.hpp"
#include "commun/descripteur.hpp"
#include "elements/tailles.hpp"

using namespace bv;

int main(int, char** argv) {
    const std::string mode = argv[2];
    Element element = nouvel_element("fichiers.Documents", "Fichiers", "Documents");
    element.sources.push_back({argv[1], "fichiers/Documents"});
    std::size_t exports = 0;
    const auto debut = std::chrono::steady_clock::now();
    const auto depuis = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count(); };
    double tailles = 0;
    if (mode == "tout") {
        const Descripteur racine(::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        parcourir_dossiers(racine.fd(), {}, nullptr, [&](const DossierVu& vu, std::vector<EntreeArbre>& liste) {
            for (const auto& f : liste) {
                if (f.octets < taille_min_export_mots_de_passe) continue;
                const Descripteur fd(
                    ::openat(vu.fd, f.chemin_absolu.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                if (!fd.valide()) continue;
                if (const auto e = est_export_mots_de_passe(fd.fd()); e && *e) ++exports;
            }
            return true;
        });
        tailles = depuis();
    } else if (mode == "page") {
        auto estimation = std::make_shared<EstimationTailles>(1);
        std::thread fil(fil_estimation_tailles, std::vector<Element>{element},
                        std::make_shared<std::atomic<bool>>(false), estimation);
        for (;;) {
            {
                const std::lock_guard garde(estimation->verrou);
                if (estimation->tailles[0]) break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        tailles = depuis();
        fil.join();
        exports = estimation->exports.size();
    } else {
        (void)mesurer_selection(element);
        tailles = depuis();
    }
    std::printf("%.4f %.4f %zu\n", tailles, depuis(), exports);
}
CPP
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -Isrc -I"$construction/genere" "$travail/mesure.cpp" "$construction/src/elements/libelements.a" \
    "$construction/src/commun/libcommun.a" "$construction/tiers/blake3/libblake3.a" \
    $(pkg-config --libs libsodium libpcre2-8 icu-uc) -pthread -o "$travail/mesure"

/usr/bin/python3 - "$travail/profil/Documents" "$fichiers" <<'PY'
import os, random, sys
racine, nombre = sys.argv[1], int(sys.argv[2])
aleas = random.Random(20240601)
bloc = os.urandom(1 << 20)
dossiers = []
for i in range(max(1, nombre // 20)):
    parties = [f"d{aleas.randrange(40)}" for _ in range(aleas.randrange(1, 4))] + [f"f{i}"]
    dossiers.append(os.path.join(racine, *parties))
for d in dossiers:
    os.makedirs(d, exist_ok=True)
for i in range(nombre):
    taille = int(100 * (655.36 ** aleas.random()))  # 100 B to 64 KB, most of them small
    tirage = aleas.random()
    nom = f"fichier {i}" + (".txt" if tirage < 0.05 else ".csv" if tirage < 0.07 else aleas.choice([".jpg", ".docx", ".pdf"]))
    contenu = bloc[aleas.randrange(len(bloc) - taille):][:taille]
    if i % 5000 == 0:
        nom, contenu = f"mots de passe {i}.csv", b"name,url,username,password\n"
    with open(os.path.join(dossiers[i % len(dossiers)], nom), "wb") as f:
        f.write(contenu)
PY

peut_vider=0
if [ -w /proc/sys/vm/drop_caches ] && sync && echo 3 > /proc/sys/vm/drop_caches 2> /dev/null; then peut_vider=1; fi
[ $peut_vider = 1 ] || echo "(cache non vidable sans root : mesures à chaud seulement)"
etats="0"
[ $peut_vider = 1 ] && etats="1 0"

echo "Profil de $fichiers fichiers ($(du -sh "$travail/profil" | cut -f1))"
for froid in $etats; do
    [ "$froid" = 1 ] && libelle="froid (cache vidé)" || libelle="chaud (en cache)"
    echo "  À $libelle, médianes de $tours :"
    for mode in tailles page tout; do
        : > "$travail/temps"
        for _ in $(seq "$tours"); do
            if [ "$froid" = 1 ]; then
                sync
                echo 3 > /proc/sys/vm/drop_caches
            else
                "$travail/mesure" "$travail/profil/Documents" tout > /dev/null
            fi
            "$travail/mesure" "$travail/profil/Documents" "$mode" >> "$travail/temps"
        done
        case $mode in
            tailles) nom="parcours seul" ;;
            page) nom="page : tailles, puis exports" ;;
            tout) nom="référence : chaque fichier ouvert" ;;
        esac
        mediane() { cut -d' ' -f"$1" "$travail/temps" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
        printf '    %-36s tailles %7s s   fin %7s s   %s export(s)\n' "$nom" "$(mediane 1)" "$(mediane 2)" "$(mediane 3)"
    done
done
