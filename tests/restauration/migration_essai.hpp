#pragma once
// A migration folder built file by file for the restoration tests.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commun/chemins.hpp"
#include "commun/ecriture_sure.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/noms_contrefaits.hpp"
#include "modele/empreinte.hpp"
#include "modele/manifeste.hpp"
#include "restauration/rapport.hpp"

namespace bv {

// A report line as a failed check shows it.
inline void PrintTo(const LigneRapport& l, std::ostream* flux) { *flux << "{" << l.libelle << " / " << l.texte << "}"; }

}  // namespace bv

namespace bv::essai {

inline constexpr double date_fixe = 1700000000.25;

struct MigrationEssai {
    DossierEssai dossier{"bv-migration"};
    Controle controle;

    const fs::path& chemin() const { return dossier.chemin(); }
    fs::path operator/(std::string_view r) const { return dossier / r; }

    // A stored file with its hash recorded.
    void poser(const std::string& relatif, std::string_view contenu, double date = date_fixe) {
        ecrire_fichier(dossier / relatif, contenu);
        fixer_date_modif(dossier / relatif, date);
        controle[relatif] = blake3_hex(contenu);
    }
    void ecrire_controle() const { ecrire_fichier(dossier / "controle.json", texte_controle(controle)); }
    void ecrire_manifeste(const Manifeste& m) const { ecrire_fichier(dossier / "manifest.json", texte_manifeste(m)); }
};

// Each ASCII character of `texte` on two bytes: UTF-16, low byte first unless `gros_boutiste`.
inline std::string en_utf16(std::string_view texte, bool gros_boutiste = false) {
    std::string octets;
    for (const char c : texte) octets += gros_boutiste ? std::string{'\0', c} : std::string{c, '\0'};
    return octets;
}

// Every regular file under `racine`, "/"-relative, sorted.
inline std::vector<std::string> fichiers_sous(const fs::path& racine) {
    std::vector<std::string> liste;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(racine, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) liste.push_back(fs::relative(it->path(), racine).string());
    std::sort(liste.begin(), liste.end());
    return liste;
}

// Every regular file and link under `racine` with its content ("-> target" for a link).
inline std::map<std::string, std::string> etat(const fs::path& racine) {
    std::map<std::string, std::string> fichiers;
    for (auto it = fs::recursive_directory_iterator(racine); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), racine).string();
        if (it->is_symlink())
            fichiers[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            fichiers[rel] = lire_fichier(it->path());
    }
    return fichiers;
}

// The umask of the whole process while it lives: the bits a run makes things
// with, whoever runs it.
struct MasqueEssai {
    mode_t ancien;
    explicit MasqueEssai(mode_t masque) : ancien(::umask(masque)) {}
    ~MasqueEssai() { ::umask(ancien); }
    MasqueEssai(const MasqueEssai&) = delete;
    MasqueEssai& operator=(const MasqueEssai&) = delete;
};

// Every entry below `racine` (no link followed) that is not `uid`:`gid` with
// the bits a run under the umask 022 gives a folder (0755) or a file (0644):
// its path, owner and bits.
inline std::vector<std::string> pas_a(const fs::path& racine, uid_t uid, gid_t gid) {
    std::vector<std::string> autres;
    for (auto it = fs::recursive_directory_iterator(racine); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) {
            autres.push_back(it->path().string() + " : illisible");
            continue;
        }
        const mode_t attendu = S_ISDIR(st.st_mode) ? 0755 : 0644;
        if (st.st_uid == uid && st.st_gid == gid && (st.st_mode & 07777) == attendu && !S_ISLNK(st.st_mode))
            continue;
        char bits[8];
        std::snprintf(bits, sizeof bits, "%o", static_cast<unsigned>(st.st_mode & 07777));
        autres.push_back(it->path().string() + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
                         " " + bits);
    }
    return autres;
}

// The Wi-Fi element of either restore, with the report it must give: no network
// stored is not a missing code; a field left empty or blank gives no code.
struct CasWifiStocke {
    bool profil_chiffre;  // secrets/wifi holds a profile
    std::optional<std::string> code;
    std::string texte;  // of the line "Réseaux Wi-Fi"
    std::vector<std::string> a_faire;
};
inline std::vector<CasWifiStocke> cas_wifi_stocke() {
    return {
        {false, "ABCD-EFGH", "aucun réseau dans le dossier de migration", {}},
        {false, std::nullopt, "aucun réseau dans le dossier de migration", {}},
        {true, std::nullopt, "non restaurés (code de protection manquant)",
         {"Réseaux Wi-Fi : code de protection non fourni, à ajouter à la main."}},
        {true, "", "non restaurés (code de protection manquant)",
         {"Réseaux Wi-Fi : code de protection non fourni, à ajouter à la main."}},
        {true, " \t\u00A0", "non restaurés (code de protection manquant)",
         {"Réseaux Wi-Fi : code de protection non fourni, à ajouter à la main."}},
    };
}

// Files named as temporary names are or once were: stored ones, listed in
// controle.json or left by a cut capture (an earlier build's "name.qmxpart", a
// forged or another PC's current form); the user's in the target's folder
// `documents`, one forged as anyone could; and what a restore cut in the middle
// of "x" left there being written.
inline void poser_noms_en_qmxpart(MigrationEssai& m, const fs::path& documents) {
    m.poser("fichiers/Documents/x", "x");
    m.poser("fichiers/Documents/x.qmxpart", "stocké");
    m.poser("fichiers/Documents/y", "y");
    m.poser("fichiers/Documents/" + nom_contrefait("these.docx"), "stockée aussi");
    m.ecrire_controle();
    ecrire_fichier(m / "fichiers/Documents/z.qmxpart", "coupé");
    ecrire_fichier(m / ("fichiers/Documents/" + nom_contrefait("w")), "coupé aussi");
    ecrire_fichier(documents / "y.qmxpart", "à moi");
    const std::string reste = nom_temporaire("x");
    for (const auto& nom : {reste, nom_contrefait("thèse.docx")}) {
        ecrire_fichier(documents / nom, nom == reste ? "moitié" : "ma thèse");
        fixer_date_modif(documents / nom, 1600000000);
    }
}

// Once restored: the stored files and the user's in place, the cut run's gone,
// what the cut capture left neither restored nor silent.
inline void verifier_noms_en_qmxpart(const RapportRestauration& r, const fs::path& documents) {
    EXPECT_EQ(etat(documents), (std::map<std::string, std::string>{{"x", "x"},
                                                                   {"x.qmxpart", "stocké"},
                                                                   {"y", "y"},
                                                                   {"y.qmxpart", "à moi"},
                                                                   {nom_contrefait("these.docx"), "stockée aussi"},
                                                                   {nom_contrefait("thèse.docx"), "ma thèse"}}));
    std::vector<std::string> verifications;
    for (const auto& l : r.lignes)
        if (l.libelle == "Vérification des fichiers") verifications.push_back(l.texte);
    EXPECT_EQ(verifications, std::vector<std::string>{"2 fichier(s) « .qmxpart » absent(s) de controle.json, "
                                                      "laissé(s) par une capture interrompue : non restauré(s)"});
    EXPECT_TRUE(r.non_copies.empty());
}

// `texte` with every `motif` replaced by `par`.
inline std::string remplacer(std::string texte, std::string_view motif, std::string_view par) {
    if (motif.empty()) return texte;
    for (auto pos = texte.find(motif); pos != std::string::npos; pos = texte.find(motif, pos + par.size()))
        texte.replace(pos, motif.size(), par);
    return texte;
}

// A migration folder as an old PC could forge it: stored files, manifest.json and
// controle.json written by hand, nothing of the capture's own writers.
struct MigrationForgee {
    DossierEssai dossier{"bv-forgee"};
    nlohmann::json controle = nlohmann::json::object();
    nlohmann::json elements = nlohmann::json::array();

    const fs::path& chemin() const { return dossier.chemin(); }
    fs::path operator/(std::string_view r) const { return dossier / r; }

    void poser(const std::string& relatif, std::string_view contenu) {
        ecrire_fichier(dossier / relatif, contenu);
        controle[relatif] = blake3_hex(contenu);
    }
    // An element stored under `prefixe`; `origine` empty: none recorded.
    void element(const std::string& id, const std::string& nom, const std::string& origine,
                 const std::string& prefixe) {
        nlohmann::json e = {{"id", id}, {"nom", nom}, {"prefixes", {prefixe}}};
        if (!origine.empty()) e["origine"] = origine;
        elements.push_back(std::move(e));
    }
    // Writes both files and reads the manifest back as a restore does.
    Manifeste ecrire(const std::string& profil) const {
        ecrire_fichier(dossier / "controle.json", controle.dump(2));
        const nlohmann::json manifeste = {{"app", "Brenvik Vodezevur"}, {"profil", profil}, {"elements", elements}};
        ecrire_fichier(dossier / "manifest.json", manifeste.dump(2));
        auto lu = lire_manifeste(chemin());
        EXPECT_TRUE(lu) << (lu ? "" : lu.erreur());
        return lu ? std::move(lu).valeur() : Manifeste{};
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> cles;
        for (const auto& e : elements) cles.push_back(e["id"]);
        return cles;
    }
};

// Runs `corps` on a thread of its own in a private mount namespace where /mnt,
// /media and /home are fresh tmpfs: the places of disks and homes, none of this
// machine's. Returns why this is impossible (not root, a folder missing), `corps`
// then not run whole.
inline std::optional<std::string> sur_disques_prives(const std::function<void()>& corps) {
    return sur_disques_essai({{"/mnt", 64 << 20}, {"/media", 64 << 20}, {"/home", 64 << 20}}, corps);
}

// The same with `disques` (by default /home, /media and /mnt), and with the
// accounts of `comptes` (passwd lines, kept as "passwd" on the first disk) as
// the machine's password database.
inline std::optional<std::string> sur_machine_essai(
    const std::string& comptes, const std::function<void()>& corps,
    const std::vector<DisqueEssai>& disques = {{"/home", 16 << 20}, {"/media", 16 << 20}, {"/mnt", 16 << 20}}) {
    std::optional<std::string> dedans;
    const auto raison = sur_disques_essai(disques, [&] {
        const fs::path passwd = disques.front().point / "passwd";
        ecrire_fichier(passwd, comptes);
        if (::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
            dedans = std::string("mount /etc/passwd : ") + std::strerror(errno);
            return;
        }
        corps();
    });
    return raison ? raison : dedans;
}

// Unmounts every disk that ntfs-3g serves from an image of the private /mnt, in
// this mount namespace, wherever a test mounted it again or bound part of it:
// with no mount left of its disk, each ntfs-3g ends, rather than keep the
// namespace, and itself, alive.
inline void demonter_ntfs() {
    // A field of mountinfo, its "\ooo" escapes (a space in a path) undone.
    const auto champ = [](std::string_view texte) {
        std::string clair;
        for (std::size_t i = 0; i < texte.size(); ++i) {
            if (texte[i] == '\\' && i + 3 < texte.size()) {
                clair += static_cast<char>(std::stoi(std::string(texte.substr(i + 1, 3)), nullptr, 8));
                i += 3;
            } else {
                clair += texte[i];
            }
        }
        return clair;
    };
    std::vector<std::string> points;
    std::ifstream montages("/proc/thread-self/mountinfo");
    // "<id> <parent> <dev> <root> <point> <options> [<tags>...] - <type> <source> <options>"
    for (std::string ligne; std::getline(montages, ligne);) {
        std::istringstream debut(ligne), fin;
        std::string id, parent, dev, racine, point, type, source;
        debut >> id >> parent >> dev >> racine >> point;
        const auto tiret = ligne.find(" - ");
        if (tiret == std::string::npos) continue;
        fin.str(ligne.substr(tiret + 3));
        fin >> type >> source;
        if ((type == "fuse" || type == "fuseblk") && champ(source).starts_with("/mnt/")) points.push_back(champ(point));
    }
    // The last mounted first: a mount over another goes before it.
    for (auto it = points.rbegin(); it != points.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
}

// Runs `corps` in private mounts (/mnt, /media and /home fresh) with a fresh
// NTFS disk mounted through ntfs-3g at `point`, where each folder of
// `noms_courts` (below `point`) is made and given its 8.3 short name as Windows
// would. Why this is impossible, `corps` then not run.
inline std::optional<std::string> sur_disque_ntfs(const fs::path& point,
                                                  const std::vector<std::pair<std::string, std::string>>& noms_courts,
                                                  const std::function<void()>& corps) {
    if (!fs::exists("/dev/fuse")) return "pas de /dev/fuse pour ntfs-3g";
    if (!fs::exists("/usr/sbin/mkntfs") || !fs::exists("/usr/bin/ntfs-3g"))
        return "mkntfs ou ntfs-3g absent (paquet ntfs-3g)";
    std::optional<std::string> impossible;
    const auto raison = sur_disques_prives([&] {
        const fs::path image = "/mnt/windows.img";
        {
            const Descripteur fd(::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            if (!fd.valide() || ::ftruncate(fd.fd(), 16 << 20) != 0) {
                impossible = std::string("image : ") + std::strerror(errno);
                return;
            }
        }
        fs::create_directories(point);
        int code = -1;
        const std::string sortie = sortie_de("/usr/sbin/mkntfs -F -Q -q " + image.string() + " 2>&1 && ntfs-3g " +
                                                 image.string() + " " + point.string() + " 2>&1",
                                             &code);
        if (code != 0) {
            impossible = "mkntfs ou ntfs-3g : " + sortie;
            return;
        }
        // The disk goes with the test, and its program with it, however often
        // the test mounted it again or bound part of it elsewhere.
        struct Demontage {
            ~Demontage() { demonter_ntfs(); }
        } demontage;
        for (const auto& [long_, court] : noms_courts) {
            fs::create_directories(point / long_);
            if (::setxattr((point / long_).c_str(), "system.ntfs_dos_name", court.data(), court.size(), 0) != 0) {
                impossible = std::string("system.ntfs_dos_name : ") + std::strerror(errno);
                return;
            }
        }
        corps();
    });
    return raison ? raison : impossible;
}

}  // namespace bv::essai
