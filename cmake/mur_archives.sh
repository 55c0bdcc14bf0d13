#!/bin/sh
# Checks what each module's archive really holds and needs, once every one is
# built: mur_archives.sh MUR NM AR [C++FILT].
#
# MUR/archives.txt names, one a line, each module target whose product is an
# archive, its module and the archive (tab-separated); MUR/<target>.objets
# lists the objects the target compiles from its own sources (checked by
# mur_inclusions.cmake to be those of its module), MUR/<target>.permis the
# modules it may link (mur_liens.cmake).
# - Each member of the archive is one of those objects: an object of another
#   module's source, an object library's or another archive put in by the
#   build is refused.
# - Each symbol the archive needs and does not define itself is, when a module
#   of the project defines it, defined by a module the target may link: a
#   declaration written by hand, a header copied somewhere, a link made outside
#   the link line reach nothing the wall does not allow.
# A definition counts only when it is not weak: an inline function or a
# template is defined again by every module that uses it.
# On a refusal the archive is removed, so that nothing else links it and the
# next build checks it again, and the check fails naming, for each, the module,
# the member or symbol, and why. What nm reads of each archive is kept beside
# it in MUR and read again only when the archive changes.
set -u
mur=$1
nm=$2
ar=$3
cxxfilt=${4:-}
LC_ALL=C
export LC_ALL

refus=$mur/archives.refus
: > "$refus"
rm -f "$mur/archives.ok"

onglet=$(printf '\t')
while IFS=$onglet read -r cible module archive; do
    liste=$mur/$cible.symboles
    membres=$mur/$cible.membres
    if [ ! -e "$archive" ]; then
        printf '  %s (src/%s): no archive %s to read\n' "$cible" "$module" "$archive" >> "$refus"
        continue
    fi
    if [ ! "$liste" -nt "$archive" ] || [ ! "$membres" -nt "$archive" ]; then
        rm -f "$liste" "$membres"
        if ! "$ar" t "$archive" > "$membres.tmp" 2> "$mur/$cible.erreur"; then
            printf '  %s (src/%s): ar cannot list %s: %s\n' "$cible" "$module" "$archive" \
                "$(head -n 1 "$mur/$cible.erreur")" >> "$refus"
            rm -f "$membres.tmp" "$mur/$cible.erreur"
            continue
        fi
        # "name type [value size]" per global symbol; the members' headers go.
        # A member nm cannot read is refused; the refused archive and what was
        # read of it go, so that the next build reads it again.
        "$nm" -P -g "$archive" > "$liste.brut" 2> "$mur/$cible.erreur"
        lu=$?
        awk 'NF >= 2 && length($2) == 1 { print $1 "\t" $2 }' "$liste.brut" | sort -u > "$liste.tmp"
        rm -f "$liste.brut"
        mv -f "$membres.tmp" "$membres"
        if [ "$lu" -ne 0 ]; then
            printf '  %s (src/%s): nm cannot read all of %s: %s\n' "$cible" "$module" "$archive" \
                "$(head -n 1 "$mur/$cible.erreur")" >> "$refus"
        fi
        mv -f "$liste.tmp" "$liste"
    fi
    rm -f "$mur/$cible.erreur"

    # The members against the target's own objects, each name as often as it comes.
    sed 's|.*/||' "$mur/$cible.objets" | grep -v '^$' | sort > "$mur/$cible.attendus"
    sort "$membres" | comm -23 - "$mur/$cible.attendus" | sort -u | while read -r membre; do
        printf '  %s (src/%s): %s holds %s, which is not built from a source of src/%s\n' \
            "$cible" "$module" "$archive" "$membre" "$module" >> "$refus"
    done
    rm -f "$mur/$cible.attendus"
done < "$mur/archives.txt"

# Every symbol: the targets that need it and those that define it, strongly or weakly.
awk -F '\t' -v mur="$mur" '
    { cible[++n] = $1; module[$1] = $2 }
    END {
        for (i = 1; i <= n; i++) {
            c = cible[i]
            while ((getline ligne < (mur "/" c ".permis")) > 0) permis[c, ligne] = 1
            close(mur "/" c ".permis")
            while ((getline ligne < (mur "/" c ".symboles")) > 0) {
                split(ligne, champs, "\t")
                nom = champs[1]; genre = champs[2]
                if (genre == "U") { besoins[c] = besoins[c] nom "\n"; continue }
                if (genre == "w" || genre == "v") continue
                defini[c, nom] = 1
                faible = (genre == "W" || genre == "V" || genre == "u")
                if (!faible) forts[nom] = forts[nom] " " c
                definitions[nom] = definitions[nom] " " c
            }
            close(mur "/" c ".symboles")
        }
        for (i = 1; i <= n; i++) {
            c = cible[i]
            m = split(besoins[c], noms, "\n")
            for (j = 1; j <= m; j++) {
                nom = noms[j]
                if (nom == "" || defini[c, nom] || !(nom in forts)) continue
                k = split(definitions[nom], ou, " ")
                permis_ici = 0
                for (l = 1; l <= k; l++) if (permis[c, module[ou[l]]]) permis_ici = 1
                if (permis_ici) continue
                k = split(forts[nom], ou, " ")
                autres = ""
                for (l = 1; l <= k; l++) autres = autres (autres == "" ? "" : ", ") "src/" module[ou[l]] " (" ou[l] ")"
                print c "\t" module[c] "\t" nom "\t" autres
            }
        }
    }
' "$mur/archives.txt" > "$mur/archives.symboles"

while IFS=$onglet read -r cible module nom autres; do
    lisible=$nom
    if [ -n "$cxxfilt" ]; then
        lisible=$(printf '%s\n' "$nom" | "$cxxfilt")
    fi
    printf '  %s (src/%s) needs %s, which %s defines and %s does not link\n' \
        "$cible" "$module" "$lisible" "$autres" "$cible" >> "$refus"
done < "$mur/archives.symboles"
rm -f "$mur/archives.symboles"

if [ -s "$refus" ]; then
    echo "What the module archives hold or need, through the wall between modules:" >&2
    cat "$refus" >&2
    # The archives refused go: nothing links them, and the next build checks them again.
    cut -d ' ' -f 3 "$refus" | sort -u | while read -r cible; do
        grep "^$cible$onglet" "$mur/archives.txt" | cut -f 3 | while read -r archive; do
            rm -f "$archive" "$mur/$cible.symboles" "$mur/$cible.membres"
        done
    done
    exit 1
fi
rm -f "$refus"
: > "$mur/archives.ok"
