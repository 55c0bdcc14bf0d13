#include "vers_linux/bureau.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "restauration/lieux.hpp"

namespace bv {

namespace {

struct DossierXdg {
    std::string_view libelle;
    std::string_view cle;
    std::string_view defaut;
};

constexpr DossierXdg dossiers_xdg[] = {
    {"Bureau", "XDG_DESKTOP_DIR", "Desktop"},        {"Images", "XDG_PICTURES_DIR", "Pictures"},
    {"Musique", "XDG_MUSIC_DIR", "Music"},           {"Vidéos", "XDG_VIDEOS_DIR", "Videos"},
    {"Documents", "XDG_DOCUMENTS_DIR", "Documents"}, {"Téléchargements", "XDG_DOWNLOAD_DIR", "Downloads"},
};


std::string remplacer_tout(std::string texte, std::string_view motif, std::string_view par) {
    if (motif.empty()) return texte;
    std::size_t pos = 0;
    while ((pos = texte.find(motif, pos)) != std::string::npos) {
        texte.replace(pos, motif.size(), par);
        pos += par.size();
    }
    return texte;
}

bool est_dossier(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// A settings file of the user's, read through links; a pipe or a device under its
// name is not waited on.
std::optional<std::string> lire_reglage(const fs::path& chemin) {
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    const Descripteur fichier(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto lu = lire_descripteur(fd);
    if (!lu) return std::nullopt;
    return std::move(*lu);
}

Resultat<Descripteur> ouvrir_maison(const fs::path& maison) {
    const int fd = ::open(maison.empty() ? "." : maison.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return echec(remplir("{} : {}", {texte_chemin(maison), texte_errno(errno)}));
    return Descripteur(fd);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> lire_user_dirs(std::string_view texte) {
    std::vector<std::pair<std::string, std::string>> paires;
    for (const auto brute : lignes(texte)) {
        const std::string ligne = sans_blancs(brute);
        if (ligne.starts_with("#")) continue;
        const auto egal = ligne.find('=');
        if (egal == std::string::npos) continue;
        std::string cle = sans_blancs(std::string_view(ligne).substr(0, egal));
        const std::string v = sans_blancs(std::string_view(ligne).substr(egal + 1));
        std::string_view t = v;
        while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
        paires.emplace_back(std::move(cle), std::string(t));
    }
    return paires;
}

std::optional<std::string> relatif_a_maison(const fs::path& maison, const fs::path& chemin) {
    const fs::path base = normalise_sans_barre_finale(maison.empty() ? fs::path(".") : maison);
    const fs::path cible = normalise_sans_barre_finale(chemin);
    if (base.is_absolute() != cible.is_absolute()) return std::nullopt;
    const fs::path rel = cible.lexically_relative(base);
    if (rel.empty()) return std::nullopt;
    if (rel == ".") return std::string();
    for (const auto& s : rel)
        if (s == ".." || s == ".") return std::nullopt;
    return rel.generic_string();
}

namespace {

bool cache(const std::string& relatif) {
    for (const auto& s : fs::path(relatif))
        if (s.native().starts_with(".")) return true;
    return false;
}

}  // namespace

JugementHorsMaison juger_hors_maison(const fs::path& maison, const fs::path& reel, ExigenceHorsMaison exigence) {
    const auto lieu = [&](std::string raison) { return JugementHorsMaison{.raison = std::move(raison)}; };
    auto parcours = parcourir_chemin(reel);
    if (!parcours) return lieu(remplir("n'a pas pu être examiné ({})", {parcours.erreur()}));
    if (parcours->lien) return lieu("passe par un lien symbolique");
    if (parcours->pas_un_dossier) return lieu("n'est pas un dossier");
    struct stat st_maison {};
    const Descripteur ouverte(::open(maison.empty() ? "." : maison.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!ouverte.valide() || ::fstat(ouverte.fd(), &st_maison) != 0)
        return lieu(remplir("n'a pas pu être examiné ({} : {})", {texte_chemin(maison), texte_errno(errno)}));
    const IdentiteFichier propre = identite_de(st_maison);
    const Maisons maisons = maisons_des_comptes();
    const auto& dossiers = parcours->dossiers;
    for (std::size_t i = 0; i < dossiers.size(); ++i) {
        if (dossiers[i].identite == propre) {
            // The home itself, reached another way: what it may hold there, named from the home.
            fs::path dedans;
            for (std::size_t k = i + 1; k < dossiers.size(); ++k) dedans /= dossiers[k].chemin.filename();
            for (const auto& m : parcours->manquants) dedans /= m;
            if (cache(dedans.native())) return lieu("mène à un dossier caché du dossier personnel");
            return {.dans_maison = dedans.empty() ? maison : maison / dedans};
        }
        if (std::find(maisons.identites.begin(), maisons.identites.end(), dossiers[i].identite) !=
            maisons.identites.end())
            return lieu(remplir("est dans le dossier personnel {}", {texte_chemin(dossiers[i].chemin)}));
    }
    // A home not made yet is known by its path alone; one below the folder would
    // take the user's files among its own.
    for (const auto& m : maisons.chemins) {
        if (sous_chemin(reel, m) && !relatif_a_maison(m, maison))
            return lieu(remplir("est dans le dossier personnel {}", {texte_chemin(m)}));
        if (sous_chemin(m, reel) && !sous_chemin(reel, m))
            return lieu(remplir("contient le dossier personnel {}", {texte_chemin(m)}));
    }
    // A folder of some disk bound here (a part of a home, its hidden folders...)
    // is no disk of its own: what it is part of is not known from here.
    for (std::size_t i = dossiers.size(); i-- > 1;)
        if (dossiers[i].racine_de_montage) {
            if (dossiers[i].montage_partiel) return lieu("est dans un dossier monté depuis un autre endroit");
            break;
        }
    // The disks a desktop mounts for another account are that account's.
    if (const auto compte = compte_des_disques(reel); compte && compte->second != st_maison.st_uid)
        return lieu(remplir("est sur un disque de {}, un autre compte", {compte->first}));
    const int dernier = parcours->dernier.fd();
    if (exigence == ExigenceHorsMaison::Ecriture ? !peut_ecrire(dernier, st_maison.st_uid, st_maison.st_gid)
                                                 : !parcours->manquants.empty() ||
                                                       dossiers.back().proprietaire != st_maison.st_uid)
        return lieu("n'est pas accessible en écriture à l'utilisateur");
    return {.ancre = ancre_du_parcours(std::move(*parcours))};
}

namespace {

// What a value of user-dirs.dirs, `complet` once made absolute, gives: the
// folder for the user's files (empty: the home itself, so the default one), or
// why it is no place for them. It is judged where it leads, links followed:
// below the home outside its hidden folders, or elsewhere in a folder of no
// system place nor home of another account that the home's owner may write
// into. Below the home the folder is named from the home as given, so that it
// is written without following a link; elsewhere it is named as resolved, and
// kept open as it was judged.
struct DossierJuge {
    fs::path dossier;
    std::optional<std::string> raison;
    std::optional<Ancre> ancre;
};
DossierJuge juger_dossier(const fs::path& maison, const fs::path& complet) {
    const auto ecrit = relatif_a_maison(maison, complet);
    if (ecrit && cache(*ecrit)) return {{}, "est un dossier caché du dossier personnel"};
    if (!ecrit && dossier_du_systeme(complet)) return {{}, "est un dossier du système"};
    std::error_code ec;
    fs::path reel = fs::weakly_canonical(complet, ec);
    if (ec) reel = complet.lexically_normal();
    fs::path maison_reelle = fs::weakly_canonical(maison.empty() ? fs::path(".") : maison, ec);
    if (ec) maison_reelle = maison;
    if (const auto dedans = relatif_a_maison(maison_reelle, reel)) {
        if (cache(*dedans)) return {{}, "mène à un dossier caché du dossier personnel"};
        return {dedans->empty() ? fs::path() : maison / *dedans, std::nullopt};
    }
    if (dossier_du_systeme(reel)) return {{}, "mène à un dossier du système"};
    auto juge = juger_hors_maison(maison, reel, ExigenceHorsMaison::Ecriture);
    if (juge.raison) return {{}, std::move(juge.raison)};
    if (juge.dans_maison) return {*juge.dans_maison == maison ? fs::path() : *juge.dans_maison, std::nullopt};
    return {reel, std::nullopt, std::move(juge.ancre)};
}

}  // namespace

DossiersUtilisateur::DossiersUtilisateur(const fs::path& maison) : maison_(maison) {
    // The user's own setting, often a link kept by a dotfile manager: read
    // through it.
    std::string texte;
    if (auto lu = lire_reglage(maison / ".config" / "user-dirs.dirs")) texte = std::move(*lu);
    const auto paires = lire_user_dirs(texte);
    for (const auto& connu : dossiers_xdg) {
        const fs::path defaut = maison / std::string(connu.defaut);
        const auto paire =
            std::find_if(paires.begin(), paires.end(), [&](const auto& p) { return p.first == connu.cle; });
        fs::path dossier = defaut;
        if (paire != paires.end()) {
            const std::string_view valeur = paire->second;
            if (!valeur.empty() && sans_barres_fin(valeur) != "$HOME") {
                const fs::path chemin(remplacer_tout(std::string(valeur), "$HOME", texte_chemin(maison)));
                // A relative place is read from the home folder, as the XDG tools do.
                auto juge = juger_dossier(maison, chemin.is_absolute() ? chemin : maison / chemin);
                if (juge.raison) {
                    ignores_.push_back(remplir("{} de ~/.config/user-dirs.dirs ignoré, car « {} » {} ; {} à la place",
                                               {connu.cle, utf8_avec_remplacement(valeur), *juge.raison,
                                                chemin_sous_maison(maison, defaut)}));
                } else if (!juge.dossier.empty()) {
                    if (juge.ancre) ancres_.emplace_back(juge.dossier, std::move(*juge.ancre));
                    dossier = std::move(juge.dossier);
                }
            }
        }
        dossiers_.emplace_back(std::string(connu.libelle), std::move(dossier));
    }
}

std::vector<std::pair<fs::path, Ancre>> DossiersUtilisateur::ancres() const {
    std::vector<std::pair<fs::path, Ancre>> copies;
    for (const auto& [chemin, ancre] : ancres_) copies.emplace_back(chemin, dupliquer(ancre));
    return copies;
}

fs::path DossiersUtilisateur::pour(std::string_view libelle) const {
    for (const auto& [connu, dossier] : dossiers_)
        if (connu == libelle) return dossier;
    return maison_ / dossier_vodezevur / std::string(libelle);
}

fs::path dossier_linux_pour(const fs::path& maison, std::string_view libelle) {
    return DossiersUtilisateur(maison).pour(libelle);
}

fs::path dossier_polices(const fs::path& maison) {
    const char* donnees = std::getenv("XDG_DATA_HOME");
    if (donnees && fs::path(donnees).is_absolute() && meme_chemin(maison, dossier_maison()))
        return fs::path(donnees) / "fonts";
    return joindre_relatif(maison, ".local/share/fonts");
}

fs::path dossier_choisi(const fs::path& maison, const fs::path& dossier) {
    std::error_code ec;
    const auto relatif = relatif_a_maison(maison, dossier);
    // Elsewhere it was resolved when it was judged (see `DossiersUtilisateur`).
    if (!relatif) return dossier;
    const auto proprio = proprietaire(maison);
    fs::path reel = fs::weakly_canonical(maison.empty() ? fs::path(".") : maison, ec);
    if (ec || !proprio) return dossier;
    bool suivi = false;
    for (const auto& segment : fs::path(*relatif)) {
        reel /= segment;
        struct stat lien {}, vers {};
        if (::lstat(reel.c_str(), &lien) != 0 || !S_ISLNK(lien.st_mode)) continue;
        // A link someone else made, or leading to someone else's folder, is not the
        // user's choice: the copies then refuse it.
        if (lien.st_uid != *proprio || ::stat(reel.c_str(), &vers) != 0 || vers.st_uid != *proprio ||
            !S_ISDIR(vers.st_mode))
            return dossier;
        reel = fs::canonical(reel, ec);
        if (ec) return dossier;
        suivi = true;
    }
    return suivi ? reel : dossier;
}

std::string uri_fichier(const fs::path& chemin) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : chemin.native()) {
        const bool garde = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (garde) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 15]);
        }
    }
    return uri;
}

namespace {

// The text of a string as gsettings prints it (GVariant's form): between ' or ",
// with backslash escapes. Nothing for any other form.
std::optional<std::string> chaine_gvariant(std::string_view sortie) {
    const std::string t = sans_blancs(sortie);
    if (t.size() < 2 || (t.front() != '\'' && t.front() != '"') || t.back() != t.front()) return std::nullopt;
    std::string texte;
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        if (t[i] != '\\') {
            texte.push_back(t[i]);
            continue;
        }
        if (++i + 1 >= t.size()) return std::nullopt;
        const char c = t[i];
        if (c == 'u' || c == 'U') {
            const std::size_t n = c == 'u' ? 4 : 8;
            if (i + n + 1 >= t.size()) return std::nullopt;
            char32_t point = 0;
            for (std::size_t k = 1; k <= n; ++k) {
                const char h = t[i + k];
                const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                             : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                if (v < 0) return std::nullopt;
                point = point * 16 + static_cast<char32_t>(v);
            }
            ajouter_utf8(texte, point);
            i += n;
            continue;
        }
        static constexpr std::string_view lettres = "abfnrtv", valeurs = "\a\b\f\n\r\t\v";
        const auto k = lettres.find(c);
        texte.push_back(k == std::string_view::npos ? c : valeurs[k]);
    }
    return texte;
}

// gsettings without a running session keeps the value in its memory only and
// still ends with success: only the setting read back shows it was kept.
bool reglage_gsettings(const std::string& schema, const std::string& cle, const std::string& valeur) {
    if (lancer_avec_delai({"gsettings", "set", schema, cle, valeur}, 20).code != 0) return false;
    const auto lu = lancer_avec_delai({"gsettings", "get", schema, cle}, 20);
    return lu.code == 0 && chaine_gvariant(lu.sortie) == valeur;
}

bool propriete_xfconf(const std::string& propriete, const std::string& valeur) {
    if (lancer_avec_delai({"xfconf-query", "-c", "xfce4-desktop", "-p", propriete, "-s", valeur}, 20).code != 0)
        return false;
    const auto lu = lancer_avec_delai({"xfconf-query", "-c", "xfce4-desktop", "-p", propriete}, 20);
    std::string_view texte = lu.sortie;
    if (texte.ends_with('\n')) texte.remove_suffix(1);
    return lu.code == 0 && texte == valeur;
}

}  // namespace

bool appliquer_fond_ecran(const fs::path& image) {
    // A copy that failed leaves nothing for the desktop to show.
    std::error_code ec;
    if (!fs::is_regular_file(image, ec)) return false;
    const char* brut = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string bureau = brut && utf8_valide(brut) ? en_minuscules(brut) : std::string();
    const std::string uri = uri_fichier(image);
    const std::string chemin = texte_chemin(image);
    if (bureau.find("kde") != std::string::npos)
        return lancer_avec_delai({"plasma-apply-wallpaperimage", chemin}, 20).code == 0;
    if (bureau.find("cinnamon") != std::string::npos)
        return reglage_gsettings("org.cinnamon.desktop.background", "picture-uri", uri);
    if (bureau.find("mate") != std::string::npos)
        return reglage_gsettings("org.mate.background", "picture-filename", chemin);
    if (bureau.find("xfce") != std::string::npos) {
        const auto liste = lancer_avec_delai({"xfconf-query", "-c", "xfce4-desktop", "-l"}, 20);
        std::vector<std::string> proprietes;
        for (const auto l : lignes(liste.sortie))
            if (l.ends_with("/last-image")) proprietes.emplace_back(l);
        if (proprietes.empty()) return false;
        for (const auto& p : proprietes)
            if (!propriete_xfconf(p, chemin)) return false;
        return true;
    }
    const bool ok = reglage_gsettings("org.gnome.desktop.background", "picture-uri", uri);
    lancer_avec_delai({"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri}, 20);
    return ok;
}

fs::path profils_mozilla_linux(const fs::path& maison, std::string_view id) {
    struct Mozilla {
        std::string_view id, natif, snap, flatpak, dossier_flatpak;
    };
    static constexpr Mozilla programmes[] = {
        {"firefox", ".mozilla/firefox", "firefox", "org.mozilla.firefox", ".mozilla/firefox"},
        {"thunderbird", ".thunderbird", "thunderbird", "org.mozilla.Thunderbird", ".thunderbird"},
        {"librewolf", ".librewolf", "", "io.gitlab.librewolf-community", ".librewolf"},
        {"waterfox", ".waterfox", "", "net.waterfox.waterfox", ".waterfox"},
        {"zen", ".zen", "", "app.zen_browser.zen", ".zen"},
        {"floorp", ".floorp", "", "one.ablaze.floorp", ".floorp"},
    };
    const auto p =
        std::find_if(std::begin(programmes), std::end(programmes), [&](const Mozilla& m) { return m.id == id; });
    if (p == std::end(programmes)) return maison / std::string(".").append(id);
    const auto joindre = [](fs::path base, std::string_view relatif) { return joindre_relatif(base, relatif); };
    if (id == "firefox" && est_dossier(joindre(maison, ".config/mozilla/firefox")) &&
        !est_dossier(joindre(maison, ".mozilla/firefox")))
        return joindre(maison, ".config/mozilla/firefox");
    if (!p->snap.empty()) {
        std::error_code ec;
        if (est_dossier(maison / "snap" / std::string(p->snap)) ||
            fs::exists(fs::symlink_status(fs::path("/snap/bin") / std::string(p->snap), ec)))
            return joindre(maison / "snap" / std::string(p->snap) / "common", p->natif);
    }
    const bool present = programme_present(id);
    const fs::path flatpak = maison / ".var/app" / std::string(p->flatpak);
    if ((est_dossier(flatpak) || est_dossier(fs::path("/var/lib/flatpak/app") / std::string(p->flatpak))) && !present)
        return joindre(flatpak, p->dossier_flatpak);
    return joindre(maison, p->natif);
}

ProfilsAdaptes adapter_profil_mozilla(const fs::path& maison, const fs::path& racine,
                                      const std::vector<DossierEnPlace>& ailleurs) {
    const auto relatif = relatif_a_maison(maison, racine);
    Descripteur dossier;
    if (!relatif) {
        // Profiles the user keeps elsewhere (`dossier_choisi`): the root is reached as
        // it is, and nothing is followed below it.
        const int fd = ::open(racine.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return {};
        dossier = Descripteur(fd);
    } else {
        auto base = ouvrir_maison(maison);
        if (!base) return {};
        if (relatif->empty()) {
            dossier = std::move(*base);
        } else {
            auto d = ouvrir_sous_fd(base->fd(), *relatif, Ouverture::Dossier);
            if (!d) return {};
            dossier = std::move(*d);
        }
    }
    // What is written there is the person's, as the rest of the home is.
    const auto base = ouvrir_maison(maison);
    const auto a_qui = base ? proprietaire_a_donner(base->fd()) : std::nullopt;
    ::unlinkat(dossier.fd(), "installs.ini", 0);
    if (auto profils = ouvrir_sous_fd(dossier.fd(), "Profiles", Ouverture::Dossier))
        for (const auto& nom : noms_du_dossier(profils->fd()))
            if (auto p = ouvrir_sous_fd(profils->fd(), nom, Ouverture::Dossier))
                ::unlinkat(p->fd(), "compatibility.ini", 0);

    auto adapte = adapter_racine_mozilla(dossier.fd(), SystemeCible::Linux, ailleurs, a_qui);
    if (!adapte.ecrit) return adapte;

    // Each installation of the program keeps a default profile of its own and
    // passes over a profile last opened by another installation (its
    // compatibility.ini names that installation's folder). A compatibility.ini
    // that names no installation is taken by the first one started, as a profile
    // of an older version would be.
    if (!adapte.defaut) return adapte;
    // A default kept elsewhere (in the home, where this run restored it) is reached from the home.
    const bool ailleurs_dans_maison = fs::path(*adapte.defaut).is_absolute();
    const auto defaut = ailleurs_dans_maison ? relatif_a_maison(maison, *adapte.defaut) : adapte.defaut;
    if (defaut && (!ailleurs_dans_maison || base))
        if (auto p = ouvrir_sous_fd(ailleurs_dans_maison ? base->fd() : dossier.fd(), *defaut, Ouverture::Dossier))
            (void)ecrire_dans(p->fd(), "compatibility.ini", "[Compatibility]\n", 0, a_qui);
    return adapte;
}

namespace {

// Deeper folders than any real bookmark file holds are not followed: a crafted
// document must not exhaust the stack.
constexpr unsigned profondeur_max = 256;

std::string texte_de(const nlohmann::json& objet, const char* cle) {
    const auto it = objet.find(cle);
    return it != objet.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The URL bookmarks below `v`; with `scripts`, only those whose address runs code.
std::uint64_t compter(const nlohmann::json& v, unsigned profondeur, bool scripts) {
    if (!v.is_object() || profondeur > profondeur_max) return 0;
    const auto type = v.find("type");
    if (type != v.end() && type->is_string() && type->get_ref<const std::string&>() == "url")
        return !scripts || adresse_script(texte_de(v, "url")) ? 1 : 0;
    std::uint64_t n = 0;
    const auto enfants = v.find("children");
    if (enfants != v.end() && enfants->is_array())
        for (const auto& e : *enfants) n += compter(e, profondeur + 1, scripts);
    const auto racines = v.find("roots");
    if (racines != v.end() && racines->is_object())
        for (const auto& [cle, r] : racines->items()) n += compter(r, profondeur + 1, scripts);
    return n;
}

void en_html(const nlohmann::json& noeud, unsigned profondeur, std::vector<std::string>& sortie) {
    if (!noeud.is_object() || profondeur > profondeur_max) return;
    const auto enfants = noeud.find("children");
    if (enfants == noeud.end() || !enfants->is_array()) return;
    const std::string retrait(4 * profondeur, ' ');
    for (const auto& e : *enfants) {
        if (!e.is_object()) continue;
        const std::string nom = texte_de(e, "name");
        const auto type = e.find("type");
        if (type == e.end() || !type->is_string()) continue;
        if (*type == "url") {
            const std::string url = texte_de(e, "url");
            // A bookmarklet would run in whatever page is open when it is clicked.
            if (adresse_script(url)) continue;
            sortie.push_back(remplir("{}<DT><A HREF=\"{}\">{}</A>", {retrait, echapper_html(url), echapper_html(nom)}));
        } else if (*type == "folder") {
            sortie.push_back(remplir("{}<DT><H3>{}</H3>", {retrait, echapper_html(nom)}));
            sortie.push_back(retrait + "<DL><p>");
            en_html(e, profondeur + 1, sortie);
            sortie.push_back(retrait + "</DL><p>");
        }
    }
}

}  // namespace

bool adresse_script(std::string_view url) {
    // Read as a browser reads an address: leading spaces and controls skipped,
    // tabs and line breaks anywhere dropped, the scheme in any case.
    std::string schema;
    std::size_t i = 0;
    while (i < url.size() && static_cast<unsigned char>(url[i]) <= 0x20) ++i;
    for (; i < url.size() && schema.size() < 11; ++i)
        if (url[i] != '\t' && url[i] != '\n' && url[i] != '\r') schema.push_back(url[i]);
    return minuscules_ascii(schema) == "javascript:";
}

std::uint64_t compter_favoris(const nlohmann::json& valeur) { return compter(valeur, 0, false); }
std::uint64_t compter_favoris_scripts(const nlohmann::json& valeur) { return compter(valeur, 0, true); }

void favoris_en_html(const nlohmann::json& noeud, unsigned profondeur, std::vector<std::string>& sortie) {
    en_html(noeud, profondeur, sortie);
}

std::string exporter_favoris_html(const nlohmann::json& document) {
    std::vector<std::string> l = {"<!DOCTYPE NETSCAPE-Bookmark-file-1>",
                                  "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">",
                                  "<TITLE>Bookmarks</TITLE>", "<H1>Favoris</H1>", "<DL><p>"};
    static constexpr std::pair<const char*, const char*> racines[] = {
        {"bookmark_bar", "Barre de favoris"}, {"other", "Autres favoris"}, {"synced", "Favoris synchronisés"}};
    const nlohmann::json* roots = nullptr;
    if (document.is_object()) {
        const auto it = document.find("roots");
        if (it != document.end() && it->is_object()) roots = &*it;
    }
    for (const auto& [cle, titre] : racines) {
        if (!roots) break;
        const auto it = roots->find(cle);
        if (it == roots->end() || !it->is_object()) continue;
        const auto enfants = it->find("children");
        if (enfants == it->end() || !enfants->is_array() || enfants->empty()) continue;
        l.push_back(remplir("    <DT><H3>{}</H3>", {titre}));
        l.emplace_back("    <DL><p>");
        favoris_en_html(*it, 2, l);
        l.emplace_back("    </DL><p>");
    }
    l.emplace_back("</DL><p>");
    std::string texte;
    for (const auto& ligne : l) texte += ligne + "\n";
    return texte;
}

std::string chemin_sous_maison(const fs::path& maison, const fs::path& chemin) {
    const auto relatif = relatif_a_maison(maison, chemin);
    if (!relatif) return texte_chemin(chemin);
    return remplir("~/{}", {utf8_avec_remplacement(*relatif)});
}

Statut dossier_sous_maison(const fs::path& maison, const fs::path& chemin) {
    const auto relatif = relatif_a_maison(maison, chemin);
    if (!relatif) return echec(remplir("Chemin refusé : {}", {texte_chemin(chemin)}));
    auto racine = DossierEcriture::ouvrir(maison.empty() ? fs::path(".") : maison);
    if (!racine) return echec(racine.erreur());
    racine->donner_a(proprietaire_a_donner(racine->racine()));
    if (auto d = racine->dossier(*relatif); !d) return echec(remplir("{} : {}", {texte_chemin(chemin), d.erreur()}));
    return {};
}

Statut ecrire_sous_maison(const fs::path& maison, const fs::path& chemin, std::string_view contenu, double date) {
    const auto relatif = relatif_a_maison(maison, chemin);
    if (!relatif || relatif->empty()) return echec(remplir("Chemin refusé : {}", {texte_chemin(chemin)}));
    const auto base = ouvrir_maison(maison);
    const auto a_qui = base ? proprietaire_a_donner(base->fd()) : std::nullopt;
    if (auto ecrit = ecrire_sous(maison.empty() ? fs::path(".") : maison, *relatif, contenu, date, a_qui); !ecrit)
        return echec(remplir("{} : {}", {texte_chemin(chemin), ecrit.erreur()}));
    return {};
}

}  // namespace bv
