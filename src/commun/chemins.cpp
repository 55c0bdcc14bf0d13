#include "chemins.hpp"

#include "texte.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

namespace bv {

std::string texte_chemin(const fs::path& chemin) { return utf8_avec_remplacement(chemin.native()); }

std::string cle_chemin(const fs::path& chemin) {
    std::string t = texte_chemin(chemin);
    while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.pop_back();
    return t;
}

bool meme_chemin(const fs::path& a, const fs::path& b) { return cle_chemin(a) == cle_chemin(b); }

std::string chemin_barres_obliques(const fs::path& chemin) {
    std::string t = texte_chemin(chemin);
    for (char& c : t)
        if (c == '\\') c = '/';
    while (!t.empty() && t.back() == '/') t.pop_back();
    return t;
}

bool est_dans(const fs::path& chemin, const fs::path& dossier) {
    const std::string a = chemin_barres_obliques(chemin);
    const std::string b = chemin_barres_obliques(dossier);
    return a == b || (a.size() > b.size() && commence_par(a, b) && a[b.size()] == '/');
}

std::string nom_de_fichier(const fs::path& chemin) {
    std::string_view t = chemin.native();
    // Trailing separators and "." components do not name anything.
    for (;;) {
        while (t.size() > 1 && t.back() == '/') t.remove_suffix(1);
        if (t.size() >= 2 && t.substr(t.size() - 2) == "/.")
            t.remove_suffix(2);
        else
            break;
    }
    const auto barre = t.rfind('/');
    const std::string_view dernier = barre == std::string_view::npos ? t : t.substr(barre + 1);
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
        if (garde)
            sortie.append(propre, static_cast<std::size_t>(debut), static_cast<std::size_t>(i - debut));
        else if (sortie.empty() || sortie.back() != '-')
            sortie.push_back('-');
    }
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
        resultat /= fs::path(std::string(segment));
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
    }
    return resultat;
}

fs::path joindre_chemin_windows(const fs::path& base, std::string_view relatif) {
    fs::path resultat = base;
    std::size_t debut = 0;
    while (debut <= relatif.size()) {
        const auto fin = relatif.find_first_of("/\\", debut);
        const auto segment = relatif.substr(debut, fin == std::string_view::npos ? fin : fin - debut);
        if (!segment.empty()) resultat /= fs::path(std::string(segment));
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
    }
    return resultat;
}

Resultat<fs::path> creer_dossier(const fs::path& chemin) {
    std::error_code ec;
    fs::create_directories(chemin, ec);
    // The throwing test would end the process on a path it cannot even look at
    // (too long, a loop of links, no right to search a parent).
    std::error_code ec_dossier;
    if (ec && !fs::is_directory(chemin, ec_dossier)) {
        return echec(remplir("Impossible de créer {} : {}", {texte_chemin(chemin), ec.message()}));
    }
    return chemin;
}

void fixer_date_modif_fd(int fd, double secondes) {
    if (!std::isfinite(secondes) || !(secondes > 0) || secondes > 9.0e15) return;
    double entieres = std::floor(secondes);
    long nanos = std::lround((secondes - entieres) * 1e9);
    if (nanos >= 1000000000L) {
        entieres += 1;
        nanos -= 1000000000L;
    }
    const timespec temps[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(entieres), nanos}};
    ::futimens(fd, temps);
}

void fixer_date_modif(const fs::path& chemin, double secondes) {
    if (!std::isfinite(secondes) || !(secondes > 0)) return;
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    fixer_date_modif_fd(fd, secondes);
    ::close(fd);
}

std::pair<std::uint64_t, double> taille_et_date_modif(const fs::path& chemin) {
    struct stat st {};
    if (::stat(chemin.c_str(), &st) != 0) return {0, 0.0};
    double temps = 0.0;
    if (st.st_mtim.tv_sec >= 0)
        temps = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    return {static_cast<std::uint64_t>(st.st_size), temps};
}

bool fichier_inchange(const fs::path& chemin, std::uint64_t taille, double secondes) {
    struct stat st {};
    if (::stat(chemin.c_str(), &st) != 0) return false;
    if (static_cast<std::uint64_t>(st.st_size) != taille) return false;
    return std::fabs(taille_et_date_modif(chemin).second - secondes) < 2.0;
}

std::string hex_aleatoire(std::size_t n) {
    std::string octets(n, '\0');
    randombytes_buf(octets.data(), n);
    std::string hex(2 * n + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(octets.data()), n);
    hex.pop_back();
    return hex;
}

fs::path dossier_config() {
    fs::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* maison = std::getenv("HOME");
    if (xdg && *xdg)
        base = xdg;
    else if (maison && *maison)
        base = fs::path(maison) / ".config";
    else
        base = fs::path(".") / ".config";
    const fs::path dossier = base / "brenvik-migration";
    std::error_code ec;
    fs::create_directories(dossier, ec);
    return dossier;
}

ReglagesInterface charger_interface() {
    std::ifstream entree(dossier_config() / "interface.json", std::ios::binary);
    if (!entree) return nlohmann::json::object();
    std::stringstream tampon;
    tampon << entree.rdbuf();
    const std::string texte = tampon.str();
    // The reader of this file knows no byte-order mark: such a text is not JSON.
    if (texte.starts_with("\xEF\xBB\xBF")) return nlohmann::json::object();
    auto valeur = nlohmann::json::parse(texte, nullptr, false);
    if (valeur.is_discarded() || !valeur.is_object()) return nlohmann::json::object();
    return valeur;
}

void enregistrer_interface(const ReglagesInterface& reglages) {
    std::ofstream sortie(dossier_config() / "interface.json", std::ios::binary | std::ios::trunc);
    if (sortie) sortie << reglages.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string theme_enregistre(const ReglagesInterface& reglages) {
    if (reglages.is_object()) {
        const auto it = reglages.find("theme");
        if (it != reglages.end() && it->is_string()) {
            const auto& t = it->get_ref<const std::string&>();
            if (t == "auto" || t == "clair" || t == "sombre") return t;
        }
    }
    return "auto";
}

std::string nom_ordinateur() {
    if (const char* nom = std::getenv("COMPUTERNAME"); nom && utf8_valide(nom)) return nom;
    std::ifstream fichier("/etc/hostname", std::ios::binary);
    if (!fichier) return "PC";
    std::stringstream tampon;
    tampon << fichier.rdbuf();
    return sans_blancs(utf8_avec_remplacement(tampon.str()));
}

std::string taille_en_texte(std::uint64_t octets) {
    if (octets < 1024) return std::to_string(octets) + " o";
    const char* unite;
    double diviseur;
    if (octets <= 1048575ULL) {
        unite = "Ko";
        diviseur = 1024.0;
    } else if (octets <= 1073741823ULL) {
        unite = "Mo";
        diviseur = 1048576.0;
    } else if (octets <= 1099511627775ULL) {
        unite = "Go";
        diviseur = 1073741824.0;
    } else {
        unite = "To";
        diviseur = 1099511627776.0;
    }
    // to_chars rounds the exact binary value, ties to even, whatever the locale.
    char tampon[64];
    const auto fin =
        std::to_chars(tampon, tampon + sizeof tampon, static_cast<double>(octets) / diviseur, std::chars_format::fixed, 1)
            .ptr;
    std::string texte(tampon, fin);
    for (char& c : texte)
        if (c == '.') c = ',';
    return texte + " " + unite;
}

std::string date_affichee(std::string_view date) {
    std::string sortie;
    const auto* octets = reinterpret_cast<const uint8_t*>(date.data());
    const auto longueur = static_cast<int32_t>(date.size());
    int32_t i = 0;
    for (int n = 0; n < 16 && i < longueur; ++n) {
        const int32_t debut = i;
        UChar32 c;
        U8_NEXT(octets, i, longueur, c);
        if (c == 'T')
            sortie.push_back(' ');
        else
            sortie.append(date.substr(static_cast<std::size_t>(debut), static_cast<std::size_t>(i - debut)));
    }
    return sortie;
}

std::string echapper_html(std::string_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (const char c : texte) {
        switch (c) {
            case '&': sortie += "&amp;"; break;
            case '<': sortie += "&lt;"; break;
            case '>': sortie += "&gt;"; break;
            case '"': sortie += "&quot;"; break;
            default: sortie.push_back(c);
        }
    }
    return sortie;
}

bool programme_present(std::string_view nom) {
    const char* chemin = std::getenv("PATH");
    if (!chemin) return false;
    std::string_view reste(chemin);
    for (;;) {
        const auto deux_points = reste.find(':');
        const std::string_view entree = reste.substr(0, deux_points);
        if (!entree.empty()) {
            std::error_code ec;
            if (fs::is_regular_file(fs::path(std::string(entree)) / std::string(nom), ec)) return true;
        }
        if (deux_points == std::string_view::npos) break;
        reste.remove_prefix(deux_points + 1);
    }
    return false;
}

std::string texte_langue(const nlohmann::json& valeur) {
    if (valeur.is_string()) return valeur.get<std::string>();
    if (!valeur.is_object()) return "";
    for (const char* langue : {"fr", "en"}) {
        const auto it = valeur.find(langue);
        if (it != valeur.end()) return it->is_string() ? it->get<std::string>() : "";
    }
    return "";
}

fs::path dossier_temporaire() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

fs::path dossier_maison() {
    const char* maison = std::getenv("HOME");
    return maison && *maison ? fs::path(maison) : fs::path(".");
}

std::string date_locale(const char* format) {
    const std::time_t maintenant = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&maintenant, &local);
    char tampon[128];
    const std::size_t n = std::strftime(tampon, sizeof tampon, format, &local);
    return std::string(tampon, n);
}

}  // namespace bv
