/*
 * These functions turn paths into lossy UTF-8 text for display and comparison keys. Containment is
 * decided name by name through `noms_du_chemin`. Stored relative paths are split on "/" only,
 * while Windows paths split on "/" and "\" and are compared lower-cased without trailing dots and
 * spaces. Modification times travel as double seconds and are written back through futimens.
 */
#include "chemins.hpp"

#include "descripteur.hpp"
#include "ecriture_sure.hpp"
#include "systeme.hpp"
#include "texte.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace bv {

std::string texte_chemin(const fs::path& chemin) { return utf8_avec_remplacement(chemin.native()); }

std::string cle_chemin(const fs::path& chemin) { return std::string(sans_separateurs_fin(texte_chemin(chemin))); }

bool meme_chemin(const fs::path& a, const fs::path& b) { return cle_chemin(a) == cle_chemin(b); }

std::string chemin_barres_obliques(const fs::path& chemin) {
    std::string t = texte_chemin(chemin);
    for (char& c : t)
        if (c == '\\') c = '/';
    // By this point every "\" has become "/", so the trim only removes trailing "/". For example,
    // "C:\a\" becomes "C:/a".
    t.resize(sans_separateurs_fin(t).size());
    return t;
}

std::vector<std::string> noms_du_chemin(const fs::path& chemin) {
    std::vector<std::string> noms;
    // `lexically_normal` resolves "." and ".." as written. The root "/" and the empty name left by
    // a trailing separator are skipped, so "/a/b/../c/" gives "a", "c".
    for (const auto& s : chemin.lexically_normal())
        if (!s.empty() && s != "/") noms.push_back(s.native());
    return noms;
}

bool sous_chemin(const fs::path& chemin, const fs::path& dossier) {
    // Without this test, "/a" and "a" would both give the names "a" and compare equal.
    if (chemin.is_absolute() != dossier.is_absolute()) return false;
    const auto a = noms_du_chemin(chemin), b = noms_du_chemin(dossier);
    // Whole names are compared, so "/ab" does not lie under "/a".
    return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
}

fs::path normalise_sans_barre_finale(const fs::path& chemin) {
    fs::path p = chemin.lexically_normal();
    // "a/b/" normalises with an empty file name, and parent_path drops it. "/" has no relative
    // path and stays as it is.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

std::string_view sans_separateurs_fin(std::string_view texte) {
    while (!texte.empty() && (texte.back() == '/' || texte.back() == '\\')) texte.remove_suffix(1);
    return texte;
}

std::string_view sans_barres_fin(std::string_view texte) {
    while (texte.size() > 1 && texte.back() == '/') texte.remove_suffix(1);
    return texte;
}

std::string nom_de_fichier(const fs::path& chemin) {
    std::string_view t = chemin.native();
    // Trailing separators and "." components do not name anything.
    for (;;) {
        t = sans_barres_fin(t);
        // The loop strips "/." and trailing "/" in turn, so "a/b/./" ends as "a/b".
        if (t.size() >= 2 && t.substr(t.size() - 2) == "/.")
            t.remove_suffix(2);
        else
            break;
    }
    const auto barre = t.rfind('/');
    const std::string_view dernier = barre == std::string_view::npos ? t : t.substr(barre + 1);
    // For "/", "." or "..", no name is found and the whole path's text is returned.
    if (dernier.empty() || dernier == "." || dernier == "..") return texte_chemin(chemin);
    return utf8_avec_remplacement(dernier);
}

std::string slugifier(std::string_view texte) {
    const std::string propre = utf8_avec_remplacement(texte);
    const auto* octets = reinterpret_cast<const uint8_t*>(propre.data());
    const auto longueur = static_cast<int32_t>(propre.size());
    std::string sortie;
    int32_t i = 0;
    while (i < longueur) {
        const int32_t debut = i;
        UChar32 c;
        U8_NEXT(octets, i, longueur, c);
        const auto categorie = u_charType(c);
        const bool garde = c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                           categorie == U_DECIMAL_DIGIT_NUMBER || categorie == U_LETTER_NUMBER ||
                           categorie == U_OTHER_NUMBER;
        // Each kept code point is copied as its original bytes, and a run of dropped characters
        // adds a single "-". For example, "Été 2024!" gives "Été-2024-".
        if (garde)
            sortie.append(propre, static_cast<std::size_t>(debut), static_cast<std::size_t>(i - debut));
        else if (sortie.empty() || sortie.back() != '-')
            sortie.push_back('-');
    }
    // Leading and trailing "-" are cut, and text made only of dropped characters gives "".
    const auto premier = sortie.find_first_not_of('-');
    if (premier == std::string::npos) return "";
    const auto dernier = sortie.find_last_not_of('-');
    return sortie.substr(premier, dernier - premier + 1);
}

fs::path joindre_relatif(const fs::path& base, std::string_view relatif) {
    fs::path resultat = base;
    std::size_t debut = 0;
    for (;;) {
        const auto fin = relatif.find('/', debut);
        const std::string_view segment = relatif.substr(debut, fin == std::string_view::npos ? fin : fin - debut);
        // The split is on "/" only, so a "\" stays inside a name here.
        resultat /= fs::path(std::string(segment));
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
    }
    return resultat;
}

std::vector<std::string_view> segments_windows(std::string_view chemin) {
    std::vector<std::string_view> segments;
    std::size_t debut = 0;
    while (debut <= chemin.size()) {
        const auto fin = chemin.find_first_of("/\\", debut);
        const auto s = chemin.substr(debut, fin == std::string_view::npos ? fin : fin - debut);
        // Empty names are dropped, so "\a//b\" gives "a", "b".
        if (!s.empty()) segments.push_back(s);
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
    }
    return segments;
}

fs::path joindre_chemin_windows(const fs::path& base, std::string_view relatif) {
    fs::path resultat = base;
    for (const auto segment : segments_windows(relatif)) resultat /= fs::path(std::string(segment));
    return resultat;
}

std::string nom_windows(std::string_view nom) {
    // ".." keeps its meaning; any other name loses what Windows ignores at its end.
    if (nom != "..")
        while (!nom.empty() && (nom.back() == '.' || nom.back() == ' ')) nom.remove_suffix(1);
    return en_minuscules(nom);
}

std::vector<std::string> noms_windows(std::string_view chemin) {
    std::vector<std::string> noms;
    for (const auto segment : segments_windows(chemin))
        if (std::string nom = nom_windows(segment); !nom.empty()) noms.push_back(std::move(nom));
    return noms;
}

Resultat<fs::path> creer_dossier(const fs::path& chemin) {
    // Each folder made is given to the owner of the one it is made in.
    if (auto fait = creer_dossiers(chemin); !fait)
        return echec(remplir("Impossible de créer {} : {}", {texte_chemin(chemin), fait.erreur()}));
    return chemin;
}

void fixer_date_modif_fd(int fd, double secondes) {
    // NaN fails `!(secondes > 0)`, as do zero and negative times, and nothing is changed for any
    // of them.
    if (!std::isfinite(secondes) || !(secondes > 0) || secondes > 9.0e15) return;
    double entieres = std::floor(secondes);
    long nanos = std::lround((secondes - entieres) * 1e9);
    // Rounding can reach a full second. For example, 10.9999999997 gives 1000000000 ns, which is
    // carried into 11 s and 0 ns.
    if (nanos >= 1000000000L) {
        entieres += 1;
        nanos -= 1000000000L;
    }
    // UTIME_OMIT leaves the access time as it was.
    const timespec temps[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(entieres), nanos}};
    ::futimens(fd, temps);
}

void fixer_date_modif(const fs::path& chemin, double secondes) {
    if (!std::isfinite(secondes) || !(secondes > 0)) return;
    // A file that cannot be opened for writing keeps its time, and no error is reported.
    const Descripteur fichier(::open(chemin.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fichier.valide()) fixer_date_modif_fd(fichier.fd(), secondes);
}

double date_modif_de(const struct stat& st) {
    // A time before 1970 gives 0.0, the same value as an unknown time.
    if (st.st_mtim.tv_sec < 0) return 0.0;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

std::pair<std::uint64_t, double> taille_et_date_modif(const fs::path& chemin) {
    struct stat st {};
    if (::stat(chemin.c_str(), &st) != 0) return {0, 0.0};
    return {static_cast<std::uint64_t>(st.st_size), date_modif_de(st)};
}

bool fichier_inchange(const fs::path& chemin, std::uint64_t taille, double secondes) {
    struct stat st {};
    if (::stat(chemin.c_str(), &st) != 0) return false;
    if (static_cast<std::uint64_t>(st.st_size) != taille) return false;
    // Times within 2 seconds count as equal. For example, a stored 100.0 against 101.5 on disk is
    // treated as unchanged.
    return std::fabs(taille_et_date_modif(chemin).second - secondes) < 2.0;
}

fs::path dossier_temporaire() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty variable counts as unset.
    return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

fs::path dossier_maison() {
    const char* maison = std::getenv("HOME");
    return maison && *maison ? fs::path(maison) : fs::path(".");
}

}  // namespace bv
