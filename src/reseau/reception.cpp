// The reception on the new PC: pairing with the old PC on the code shown, then
// the files the old PC sends written into the reception folder, each checked by its hash.
//
// Sections, in order (each opens with a "// --- ... ---" banner):
//   Where a received file goes
//   One paired transfer (the files are written in reception_ecritures.cpp)
//   Pairing
//   Public interface

#include "reseau/reception.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/hacheur.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "modele/manifeste.hpp"
#include "reseau/canal.hpp"
#include "reseau/decouverte.hpp"
#include "reseau/reception_interne.hpp"
#include "veille/veille.hpp"

namespace bv {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using namespace recus;

constexpr auto attente_connexion = 200ms;
// Connections greeted and pairing at once, and from one address: beyond either,
// one is dropped to make room (see `faire_place`).
constexpr std::size_t attentes_max = 64;
constexpr std::size_t attentes_par_adresse = 4;

// --- Where a received file goes -----------------------------------------------

struct Cible {
    std::string parent;  // "/"-separated folders under the reception folder, "" for the folder itself
    std::string nom;
};

// Where the path as sent is stored (see `normaliser_chemin_recu`).
Resultat<Cible> cible_recue(std::string_view relatif) {
    auto normalise = normaliser_chemin_recu(relatif);
    if (!normalise) return echec(normalise.erreur());
    const auto [parent, nom] = separer_parent(*normalise);
    return Cible{std::string(parent), std::string(nom)};
}

// The reception folder, reached through descriptors: every folder under it is
// opened without following links and every file created afresh, so a link or a
// hard link planted there can never send a write elsewhere.
// The folder is private to the user, like the migration folder written to a disk.
Resultat<DossierEcriture> ouvrir_reception(const fs::path& chemin) {
    if (auto cree = creer_dossier_prive(chemin); !cree) return echec(cree.erreur());
    return DossierEcriture::ouvrir(chemin);
}

// The folders missing on the way to `dossier`, itself first, deepest first:
// those the reception will make.
std::vector<fs::path> dossiers_a_faire(const fs::path& dossier) {
    std::vector<fs::path> manquants;
    std::error_code ec;
    for (fs::path d = dossier; !d.empty() && !fs::exists(fs::symlink_status(d, ec)); d = d.parent_path()) {
        manquants.push_back(d);
        if (d == d.parent_path()) break;
    }
    return manquants;
}

// Removes the folders under the open folder `dossier` that hold nothing but
// empty folders, deepest first, never through a link; true when `dossier` is
// left empty.
bool retirer_dossiers_vides(int dossier) {
    for (const std::string& nom : noms_du_dossier(dossier)) {
        auto sous = ouvrir_sous_fd(dossier, nom, Ouverture::Dossier);
        // A file, a link, or a folder that cannot be opened stays, with what holds it.
        if (!sous) continue;
        if (retirer_dossiers_vides(sous->fd())) ::unlinkat(dossier, nom.c_str(), AT_REMOVEDIR);
    }
    return noms_du_dossier(dossier).empty();
}

// The mark of a reception that has not ended whole, put in place whole. A mark
// that cannot be written is not waited for: the files cannot be either.
void marquer_reception(int racine, std::string_view texte) {
    const std::string nom(nom_reception_interrompue);
    FichierTemporaire fichier(racine, nom);
    if (fichier.ouvert() && ecrire_tout(fichier.fd(), texte.data(), texte.size())) (void)fichier.renommer(nom, true);
}

// --- One paired transfer ------------------------------------------------------

class Transfert {
public:
    // `chemin`: the reception folder as the user is told of it.
    Transfert(Canal& canal, DossierEcriture& dossier, std::string chemin, Progression& progression)
        : canal_(canal),
          dossier_(dossier),
          chemin_(std::move(chemin)),
          progression_(progression),
          ecrivains_(ecrivains_conseilles()) {}

    // The end text, or nothing when the sender said "fin" and got its receipt.
    // Reading stops once the progress record's `annuler` is raised (the channel
    // looks at it); the files already whole stay, the one under way goes.
    std::optional<std::string> recevoir() {
        // Until the end is received whole, and again if it never is.
        marquer_reception(dossier_.racine(),
                          "Réception en cours ou interrompue : ce dossier n'est pas une migration complète.\r\n");
        for (;;) {
            auto message = canal_.recevoir_message();
            if (!message) return finir_en_echec(interrompu(message.erreur_complete()));
            const std::string genre = genre_message(*message);
            // A group is closed before anything else comes, and holds no more
            // than a database and its journals.
            const bool membre = genre == "fichier" && est_membre(*message);
            if (!groupe_.vide() && genre != "fin_groupe" && (!membre || groupe_.plein()))
                return finir_en_echec("Message inattendu de l'ancien PC.");
            if (genre == "fichier") {
                if (auto fin = recevoir_fichier(*message, membre)) return finir_en_echec(std::move(*fin));
            } else if (genre == "fin_groupe") {
                const auto garder = message->find("garder");
                const bool oui = garder != message->end() && garder->is_boolean() && garder->get<bool>();
                if (auto fin = groupe_.finir(oui, ecrivains_, rang_, progression_.fait))
                    return finir_en_echec(std::move(*fin));
                if (auto fin = ecrivains_.recolter(abimes_, gardes_, progression_.fait))
                    return finir_en_echec(std::move(*fin));
            } else if (genre == "fin") {
                return terminer();
            } else {
                return finir_en_echec("Message inattendu de l'ancien PC.");
            }
        }
    }

    // Every file announced came and was judged: the folder is whole (damaged
    // files apart, which fichiers-incomplets.txt lists).
    bool entier() const { return entier_; }

private:
    // A failure ends the transfer once the writes under way are done; a file
    // that came before it and failed to be written is what the user is told.
    std::string finir_en_echec(std::string texte) {
        ecrivains_.attendre();
        if (auto plus_tot = ecrivains_.recolter(abimes_, gardes_, progression_.fait)) return std::move(*plus_tot);
        if (!annule_) return texte;
        if (gardes_ == 0) return "Réception annulée.";
        return remplir("Réception annulée (les fichiers reçus en entier restent dans {}).", {chemin_});
    }

    // A frame that could not be read: the user's cancel, or the connection lost.
    std::string interrompu(const ErreurES& erreur) {
        if (erreur.genre == GenreErreur::annule) annule_ = true;
        return remplir("Transfert interrompu : {}", {erreur.message});
    }

    // The folder `parent`, created if missing, open for as long as the writes in
    // it need it.
    Resultat<std::shared_ptr<const Descripteur>> dossier_partage(const std::string& parent, bool secret) {
        if (dossier_courant_ && parent == parent_courant_) return dossier_courant_;
        // The secrets' folders are private, the first one included.
        if (secret)
            if (auto secrets = dossier_.dossier("secrets", true, Droits::prives().dossier); !secrets)
                return echec(secrets.erreur());
        auto fd = dossier_.dossier(parent, true, secret ? Droits::prives().dossier : Droits{}.dossier);
        if (!fd) return echec(fd.erreur());
        const int copie = ::fcntl(*fd, F_DUPFD_CLOEXEC, 0);
        if (copie < 0) return echec(texte_errno(errno));
        dossier_courant_ = std::make_shared<const Descripteur>(copie);
        parent_courant_ = parent;
        don_courant_ = dossier_.a_donner();
        return dossier_courant_;
    }

    // A member of a group: held aside until "fin_groupe" (see `GroupeRecu`).
    static bool est_membre(const json& annonce) {
        const auto groupe = annonce.find("groupe");
        return groupe != annonce.end() && groupe->is_boolean() && groupe->get<bool>();
    }

    // One file, its blocks and its trailer; a member of a group is written as it
    // comes and held aside, its outcome taken at the group's end.
    std::optional<std::string> recevoir_fichier(const json& annonce, bool membre) {
        const std::string relatif = texte_json(annonce, "rel");
        const auto mtime = annonce.find("mtime");
        const double date_modif = mtime != annonce.end() && mtime->is_number() ? mtime->get<double>() : 0.0;

        auto cible = cible_recue(relatif);
        if (!cible) return cible.erreur();
        if (std::string element = utf8_avec_remplacement(element_recu(relatif)); element != element_courant_) {
            progression_.definir_etape(element);
            element_courant_ = std::move(element);
        }
        progression_.definir_detail(utf8_avec_remplacement(relatif));
        // The encrypted secrets are kept private; nothing tells of the others' modes.
        const bool secret = cible->parent == "secrets" || cible->parent.starts_with("secrets/");
        const Droits droits = secret ? Droits::prives() : Droits{};
        auto dossier = dossier_partage(cible->parent, secret);
        if (!dossier) return remplir("{} : {}", {relatif, dossier.erreur()});
        CibleEcriture destination{*dossier, cible->nom, cible->parent + "/" + cible->nom, droits, don_courant_};

        // Kept in memory while small; past that, written as it comes.
        std::string contenu = ecrivains_.tampon();
        if (const auto taille = annonce.find("taille"); taille != annonce.end() && taille->is_number_unsigned())
            contenu.reserve(std::min<std::uint64_t>(taille->get<std::uint64_t>(), seuil_en_memoire));
        std::unique_ptr<FichierTemporaire> partiel;
        const auto ecrire_a_part = [&]() -> std::optional<std::string> {
            ecrivains_.attendre_cible(destination.cle);
            partiel = std::make_unique<FichierTemporaire>(destination.dossier->fd(), destination.nom,
                                                          destination.droits.fichier, destination.don);
            if (!partiel->ouvert()) return remplir("{} : {}", {relatif, texte_errno(partiel->erreur())});
            return std::nullopt;
        };
        if (membre)
            if (auto erreur = ecrire_a_part()) return erreur;
        std::uint64_t octets = 0;
        Hacheur hacheur;
        std::string_view fin_fichier;
        for (;;) {
            auto trame = canal_.recevoir_trame_chiffree();
            if (!trame) return interrompu(trame.erreur_complete());
            if (trame->type != static_cast<std::uint8_t>(TypeTrame::Donnees)) {
                fin_fichier = trame->charge;
                break;
            }
            if (!partiel && contenu.size() + trame->charge.size() > seuil_en_memoire) {
                if (auto erreur = ecrire_a_part()) return erreur;
                hacheur.ajouter(contenu);
                if (!ecrire_tout(partiel->fd(), contenu.data(), contenu.size()))
                    return remplir("Écriture impossible ({}) : {}", {relatif, texte_errno(errno)});
                std::string().swap(contenu);
            }
            if (partiel) {
                hacheur.ajouter(trame->charge);
                if (!ecrire_tout(partiel->fd(), trame->charge.data(), trame->charge.size()))
                    return remplir("Écriture impossible ({}) : {}", {relatif, texte_errno(errno)});
            } else {
                contenu.append(trame->charge);
            }
            compter_recus(progression_, recus_, trame->charge.size());
            octets += trame->charge.size();
        }

        json fin = json::parse(fin_fichier, nullptr, false);
        if (membre) return groupe_.ajouter(std::move(partiel), std::move(destination), relatif, fin, hacheur.hex(),
                                           date_modif, octets);
        const std::uint64_t rang = rang_++;
        if (partiel) {
            Issue issue = conclure_fichier(*partiel, destination, relatif, fin, hacheur.hex(), date_modif);
            if (issue.erreur) return issue.erreur;
            issue.relatif = relatif;
            issue.octets = octets;
            ecrivains_.noter(rang, std::move(issue));
        } else {
            ecrivains_.confier({rang, relatif, std::move(destination), std::move(contenu), std::move(fin), date_modif});
        }
        return ecrivains_.recolter(abimes_, gardes_, progression_.fait);
    }

    std::optional<std::string> terminer() {
        ecrivains_.attendre();
        if (auto echec_ecriture = ecrivains_.recolter(abimes_, gardes_, progression_.fait)) return echec_ecriture;
        if (!abimes_.empty()) {
            std::string liste;
            for (const auto& relatif : abimes_) liste += (liste.empty() ? "" : "\r\n") + relatif;
            FichierTemporaire fichier(dossier_.racine(), std::string(nom_fichiers_incomplets));
            if (fichier.ouvert() && ecrire_tout(fichier.fd(), liste.data(), liste.size())) {
                fixer_date_modif_fd(fichier.fd(), 0.0);
                (void)fichier.renommer(std::string(nom_fichiers_incomplets), true);
            }
        }
        // What the old PC is told was received must survive a power cut here: it
        // may be wiped next. Everything received is flushed first, then the mark
        // goes, then the folder is flushed: a cut in between leaves the mark. A
        // folder that cannot be flushed is never confirmed, nor taken for whole:
        // its mark is written again.
        const auto impossible = [] {
            return remplir("Écriture impossible dans le dossier de réception : {}", {texte_errno(errno)});
        };
        if (::syncfs(dossier_.racine()) != 0) return impossible();
        if (::unlinkat(dossier_.racine(), std::string(nom_reception_interrompue).c_str(), 0) != 0 && errno != ENOENT)
            return impossible();
        if (::fsync(dossier_.racine()) != 0) return impossible();
        entier_ = true;
        if (auto envoi = canal_.envoyer_message(message_recu(abimes_pour_recu(abimes_))); !envoi)
            return remplir("Transfert interrompu : {}", {envoi.erreur()});
        return std::nullopt;
    }

    Canal& canal_;
    DossierEcriture& dossier_;
    std::string chemin_;
    Progression& progression_;
    std::vector<std::string> abimes_;
    std::uint64_t gardes_ = 0;
    // Every byte that came, kept or not.
    std::uint64_t recus_ = 0;
    bool annule_ = false;
    bool entier_ = false;
    std::string element_courant_;
    std::uint64_t rang_ = 0;
    std::string parent_courant_;
    Don don_courant_;  // for the files of that folder
    std::shared_ptr<const Descripteur> dossier_courant_;
    // Members of a group held aside; removed if the transfer ends before the group.
    GroupeRecu groupe_;
    // Last: its writers stop before what they use goes.
    Ecrivains ecrivains_;
};

// --- Pairing ------------------------------------------------------------------

// A connection greeted and pairing, read as its bytes come beside the others: a
// peer that sends a byte now and then holds no one but itself.
struct EnAttente {
    Descripteur fd;              // until the pairing messages are exchanged
    std::optional<Canal> canal;  // then, until the sender's first encrypted message
    sockaddr_in pair{};
    TrameEnCours trame{static_cast<std::uint32_t>(taille_message_spake2)};
    std::chrono::steady_clock::time_point limite;

    int socket() const { return canal ? canal->socket() : fd.fd(); }
};

enum class IssueAppairage { en_cours, apparie, code_faux, abandon };

// A fresh connection takes these few bytes at once; one that cannot is not
// waited for, so that it holds up no one.
constexpr LimitesEnvoi sans_attente{std::chrono::milliseconds(0), nullptr};

// Takes what the sender has sent. Its pairing message whole: SPAKE2 on `code`,
// ours in answer; its first encrypted message whole: "bonjour" is answered
// "ok". Only a first message that fails authentication tells a wrong code.
IssueAppairage avancer_appairage(EnAttente& attente, const std::string& code, const DelaisReception& delais,
                                 json& bonjour) {
    const bool commencee = attente.trame.commencee();
    auto lue = attente.trame.avancer(attente.socket());
    if (!lue) return IssueAppairage::abandon;
    const auto maintenant = std::chrono::steady_clock::now();
    // Once the sender speaks, the rest of its pairing comes at its own pace, within the limit.
    if (!commencee && attente.trame.commencee() && !attente.canal)
        attente.limite = std::min(attente.limite, maintenant + delais.appairage);
    if (!*lue) return IssueAppairage::en_cours;
    const std::string corps = std::move(**lue);

    if (!attente.canal) {
        auto etat = demarrer_appairage(code);
        if (!ecrire_trame(attente.fd.fd(), etat.message_texte(), sans_attente)) return IssueAppairage::abandon;
        auto cle = etat.terminer(corps);
        if (!cle) return IssueAppairage::abandon;
        attente.canal.emplace(attente.fd.liberer(), *cle, CoteCanal::nouveau_pc);
        sodium_memzero(cle->data(), cle->size());
        attente.canal->fixer_limites_envoi(sans_attente);
        attente.trame = TrameEnCours();
        attente.limite = maintenant + delais.appairage;
        return IssueAppairage::en_cours;
    }
    auto message = attente.canal->ouvrir_message(corps);
    if (!message) {
        if (message.erreur_complete().genre != GenreErreur::donnees_invalides) return IssueAppairage::abandon;
        // Said before closing: a sender only closed on cannot tell its code
        // refused from a connection cut (by a flood of others, a stop here).
        (void)attente.canal->envoyer_message(message_refus());
        return IssueAppairage::code_faux;
    }
    if (genre_message(*message) != "bonjour" || !attente.canal->envoyer_message(message_ok()))
        return IssueAppairage::abandon;
    bonjour = std::move(*message);
    return IssueAppairage::apparie;
}

// Makes room for a connection from `adresse`. At its address's limit, that
// address's oldest goes; with every place taken, the oldest of the address that
// holds the most. A flood from one machine only ever pushes out its own
// connections, never another's sender pairing meanwhile.
void faire_place(std::vector<EnAttente>& attentes, in_addr_t adresse) {
    std::map<in_addr_t, std::size_t> par_adresse;
    for (const auto& a : attentes) ++par_adresse[a.pair.sin_addr.s_addr];
    in_addr_t de = adresse;
    if (par_adresse[adresse] < attentes_par_adresse) {
        if (attentes.size() < attentes_max) return;
        std::size_t plus = 0;
        // The first met is the oldest of those that hold the most.
        for (const auto& a : attentes)
            if (par_adresse[a.pair.sin_addr.s_addr] > plus) {
                plus = par_adresse[a.pair.sin_addr.s_addr];
                de = a.pair.sin_addr.s_addr;
            }
    }
    attentes.erase(std::ranges::find_if(attentes, [de](const EnAttente& a) { return a.pair.sin_addr.s_addr == de; }));
}

std::string adresse_ip(const sockaddr_in& adresse) {
    char texte[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &adresse.sin_addr, texte, sizeof texte) ? texte : "?";
}

// Sleeps in short steps, so that a stop request is seen.
void patienter(std::chrono::milliseconds duree, const std::atomic<bool>& arret) {
    const auto fin = std::chrono::steady_clock::now() + duree;
    while (!arret.load() && std::chrono::steady_clock::now() < fin) std::this_thread::sleep_for(50ms);
}

void compter_code_faux(EtatReception& etat) {
    if (etat.echecs.fetch_add(1) + 1 >= codes_faux_avant_nouveau_code) {
        etat.changer_code(tirer_code_appairage());
        etat.echecs = 0;
    }
}

}  // namespace

// --- Public interface ---------------------------------------------------------

std::string tirer_code_appairage() {
    char texte[8];
    std::snprintf(texte, sizeof texte, "%06u", static_cast<unsigned>(randombytes_uniform(1'000'000)));
    return texte;
}

void EtatReception::arreter() {
    arret = true;
    std::lock_guard verrou(verrou_ecoute_);
    // A socket that no longer listens leaves its address to a new listener with
    // address reuse on; it stays open until the server, woken by this, closes it.
    if (ecoute_.valide()) ::shutdown(ecoute_.fd(), SHUT_RDWR);
}

void EtatReception::confier_ecoute(Descripteur ecoute) {
    std::lock_guard verrou(verrou_ecoute_);
    ecoute_ = std::move(ecoute);
}

int EtatReception::ecoute() const {
    std::lock_guard verrou(verrou_ecoute_);
    return ecoute_.fd();
}

void EtatReception::fermer_ecoute() {
    std::lock_guard verrou(verrou_ecoute_);
    ecoute_.fermer();
}

std::string EtatReception::code_appairage() const {
    std::lock_guard verrou(verrou_code_);
    return code_;
}

void EtatReception::changer_code(std::string code) {
    std::lock_guard verrou(verrou_code_);
    code_ = std::move(code);
}

std::optional<std::string> EtatReception::resume() const {
    std::lock_guard verrou(verrou_resume_);
    return resume_;
}

void EtatReception::fixer_resume(std::string resume) {
    std::lock_guard verrou(verrou_resume_);
    resume_ = std::move(resume);
}

std::string element_recu(std::string_view relatif) {
    std::vector<std::string_view> segments;
    for (std::size_t debut = 0; debut <= relatif.size();) {
        const std::size_t fin = std::min(relatif.find('/', debut), relatif.size());
        segments.push_back(relatif.substr(debut, fin - debut));
        debut = fin + 1;
    }
    const auto segment = [&](std::size_t i) { return i < segments.size() ? segments[i] : std::string_view(); };
    const std::string_view dossier = segments.size() > 1 ? segments[0] : std::string_view();
    if (dossier.empty()) return "Description de la migration";
    if (dossier == "fichiers" && segments.size() > 2) return std::string(segment(1));
    if (dossier == "navigateurs" && segments.size() > 2) {
        for (const auto& n : navigateurs_connus())
            if (n.id == segment(1)) return std::string(n.libelle);
        return std::string(segment(1));
    }
    if (dossier == "appdata" && segments.size() > 3) return std::string(segment(2));
    // "autres/<hash>_<name>".
    if (dossier == "autres" && segments.size() > 2) return std::string(segment(1).substr(segment(1).find('_') + 1));
    if (dossier == "courriel") return std::string(cat_courriel);
    if (dossier == "office") return std::string(cat_office);
    if (dossier == "secrets" && segment(1) == "motsdepasse") return "Mots de passe des sites";
    if (dossier == "reglages" || dossier == "secrets") return std::string(cat_reglages);
    return std::string(dossier);
}

std::vector<std::string> abimes_pour_recu(const std::vector<std::string>& abimes) {
    // Room for the rest of the message and the count line.
    constexpr std::size_t reserve = 256;
    std::size_t taille = 0;
    std::size_t gardes = 0;
    for (; gardes < abimes.size(); ++gardes) {
        taille += json(abimes[gardes]).dump(-1, ' ', false, json::error_handler_t::replace).size() + 1;
        if (taille + reserve > charge_max) break;
    }
    if (gardes == abimes.size()) return abimes;
    std::vector<std::string> liste(abimes.begin(), abimes.begin() + static_cast<std::ptrdiff_t>(gardes));
    liste.push_back(remplir("… et {} autres fichiers (voir {} sur le nouveau PC)",
                            {std::to_string(abimes.size() - gardes), nom_fichiers_incomplets}));
    return liste;
}

Resultat<Reception> demarrer_reception(std::filesystem::path dossier_reception,
                                       std::shared_ptr<Progression> progression, Taches& taches,
                                       const DelaisReception& delais) {
    const auto refus = [](int e) {
        return echec(remplir("Impossible d'ouvrir le port {} : {}", {std::to_string(port_reception), texte_errno(e)}));
    };
    Descripteur ecoute(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!ecoute.valide()) return refus(errno);
    const int un = 1;
    ::setsockopt(ecoute.fd(), SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_ANY);
    adresse.sin_port = htons(port_reception);
    if (::bind(ecoute.fd(), reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0 ||
        ::listen(ecoute.fd(), 128) != 0)
        return refus(errno);

    Reception reception{std::move(dossier_reception), std::make_shared<EtatReception>(tirer_code_appairage())};
    reception.etat->confier_ecoute(std::move(ecoute));
    // What the threads share is theirs for as long as they run, and no longer.
    const std::function<void()> arreter = [etat = std::weak_ptr(reception.etat), suivi = std::weak_ptr(progression)] {
        if (const auto e = etat.lock()) e->arreter();
        if (const auto p = suivi.lock()) p->annuler = true;
    };
    taches.lancer([reception, progression, delais] { fil_reception(reception, progression, delais); }, arreter);
    taches.lancer(
        [nom = nom_ordinateur(), etat = reception.etat] {
            fil_annonce(nom, std::shared_ptr<const std::atomic<bool>>(etat, &etat->arret),
                        [etat] { return etat->resume().has_value(); });
        },
        arreter);
    return reception;
}

void fil_reception(Reception reception, std::shared_ptr<Progression> progression, DelaisReception delais) {
    EtatReception& etat = *reception.etat;
    const int ecoute = etat.ecoute();
    // However the server ends, the port is free afterwards.
    struct FermetureEcoute {
        EtatReception& etat;
        ~FermetureEcoute() { etat.fermer_ecoute(); }
    } garde_ecoute{etat};
    std::optional<Canal> canal_apparie;
    json bonjour;
    // Connections pair side by side: idle or slow ones (anyone on the network
    // may open some) never keep a real sender waiting.
    std::vector<EnAttente> attentes;
    std::vector<pollfd> sondes;
    while (!canal_apparie) {
        if (etat.arret.load()) return;
        std::erase_if(attentes, [maintenant = std::chrono::steady_clock::now()](const EnAttente& a) {
            return a.limite <= maintenant;
        });
        sondes.assign(1, pollfd{ecoute, POLLIN, 0});
        for (const auto& a : attentes) sondes.push_back({a.socket(), POLLIN, 0});
        if (::poll(sondes.data(), sondes.size(), static_cast<int>(attente_connexion.count())) <= 0) continue;

        bool code_faux = false;
        for (std::size_t i = 1; i < sondes.size() && !canal_apparie && !code_faux; ++i) {
            if (sondes[i].revents == 0) continue;
            EnAttente& attente = attentes[i - 1];
            switch (avancer_appairage(attente, etat.code_appairage(), delais, bonjour)) {
                case IssueAppairage::en_cours:
                    continue;
                case IssueAppairage::apparie: {
                    const auto pc = bonjour.find("pc");
                    const std::string nom = pc != bonjour.end() && pc->is_string() ? pc->get<std::string>() : "?";
                    etat.fixer_resume(remplir("{} ({})", {nom, adresse_ip(attente.pair)}));
                    canal_apparie = std::move(attente.canal);
                    break;
                }
                case IssueAppairage::code_faux:
                    compter_code_faux(etat);
                    code_faux = true;
                    break;
                case IssueAppairage::abandon:
                    break;
            }
            // Closed now (its keys wiped): a refused sender learns it at once.
            attente.fd.fermer();
            attente.canal.reset();
        }
        std::erase_if(attentes, [](const EnAttente& a) { return a.socket() < 0; });
        if (code_faux) patienter(delais.apres_code_faux, etat.arret);
        if (canal_apparie || code_faux || (sondes[0].revents & POLLIN) == 0) continue;

        sockaddr_in pair{};
        socklen_t taille_pair = sizeof pair;
        Descripteur fd(sans_interruption(
            [&] { return ::accept4(ecoute, reinterpret_cast<sockaddr*>(&pair), &taille_pair, SOCK_CLOEXEC); }));
        if (!fd.valide()) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) std::this_thread::sleep_for(attente_connexion);
            continue;
        }
        regler_socket_transfert(fd.fd());
        if (!ecrire_trame(fd.fd(), corps_salut(nom_ordinateur()), sans_attente)) continue;
        faire_place(attentes, pair.sin_addr.s_addr);
        EnAttente attente{std::move(fd), std::nullopt, pair};
        attente.limite = std::chrono::steady_clock::now() + delais.avant_appairage;
        attentes.push_back(std::move(attente));
    }
    attentes.clear();
    etat.fermer_ecoute();

    GardeEveil eveil = empecher_veille();
    Canal& canal = *canal_apparie;
    prolonger_delai_lecture(canal.socket());
    // The next frames are read and opened while this one is hashed and written.
    canal.recevoir_en_avance(&progression->annuler);
    const auto total = bonjour.find("total");
    progression->total = total != bonjour.end() && total->is_number_unsigned() ? total->get<std::uint64_t>() : 0;
    // The old PC may first spend minutes on its settings (software list, audit)
    // before its first file.
    progression->definir_etape("Préparation sur l'ancien PC…");

    std::optional<std::string> fin;
    const std::vector<fs::path> faits = dossiers_a_faire(reception.dossier_reception);
    if (auto dossier = ouvrir_reception(reception.dossier_reception); !dossier) {
        fin = remplir("{} : {}", {texte_chemin(reception.dossier_reception), dossier.erreur()});
    } else {
        // The folders found there: a reception cut short (the program killed)
        // may have left the files it was writing in them.
        DossiersRencontres rencontres;
        dossier->noter_dans(&rencontres);
        (void)dossier->dossier("");
        bool entier = false;
        {
            Transfert transfert(canal, *dossier, texte_chemin(reception.dossier_reception), *progression);
            fin = transfert.recevoir();
            entier = transfert.entier();
            // Its files are settled when it goes, the members of a group it held aside dropped.
        }
        rencontres.retirer_restes(*dossier);
        // A transfer that did not end leaves the files received whole, not the
        // folders made for the others, and a mark that tells why; nothing at
        // all when no file came whole, not even the folders made on the way to
        // the reception folder. Only an empty folder goes, never through a link.
        const int racine = dossier->racine();
        if (fin && !entier) {
            marquer_reception(racine, remplir("La réception s'est arrêtée avant la fin : {}\r\nCe dossier n'est pas "
                                              "une migration complète : recommence l'envoi depuis l'ancien PC.\r\n",
                                              {*fin}));
            (void)retirer_dossiers_vides(racine);
            if (!faits.empty() && noms_du_dossier(racine) == std::vector{std::string(nom_reception_interrompue)} &&
                ::unlinkat(racine, std::string(nom_reception_interrompue).c_str(), 0) == 0)
                for (const auto& fait : faits)
                    if (::rmdir(fait.c_str()) != 0) break;
        }
    }
    canal.fermer();
    progression->conclure(std::move(fin));
    relacher_veille(eveil);
}

}  // namespace bv
