#include "reseau/envoi.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "capture/capture.hpp"
#include "commun/descripteur.hpp"
#include "commun/hacheur.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

using json = nlohmann::json;

struct AdresseSocket {
    sockaddr_storage brute{};
    socklen_t taille = 0;
    std::string affichee;  // "192.168.1.20:47290", "[fe80::1]:47290"
};

std::optional<std::uint16_t> lire_port(std::string_view texte) {
    if (texte.empty() || texte.size() > 5) return std::nullopt;
    unsigned valeur = 0;
    for (const char c : texte) {
        if (c < '0' || c > '9') return std::nullopt;
        valeur = valeur * 10 + static_cast<unsigned>(c - '0');
    }
    if (valeur > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(valeur);
}

// An IPv4 address and a port, or an IPv6 address in brackets and a port.
std::optional<AdresseSocket> lire_adresse_socket(std::string_view texte) {
    const bool v6 = texte.starts_with('[');
    const auto fin_hote = v6 ? texte.find("]:") : texte.rfind(':');
    if (fin_hote == std::string_view::npos) return std::nullopt;
    const std::string hote(v6 ? texte.substr(1, fin_hote - 1) : texte.substr(0, fin_hote));
    const auto port = lire_port(texte.substr(fin_hote + (v6 ? 2 : 1)));
    AdresseSocket adresse;
    auto& en_v4 = reinterpret_cast<sockaddr_in&>(adresse.brute);
    auto& en_v6 = reinterpret_cast<sockaddr_in6&>(adresse.brute);
    const int famille = v6 ? AF_INET6 : AF_INET;
    void* octets = v6 ? static_cast<void*>(&en_v6.sin6_addr) : static_cast<void*>(&en_v4.sin_addr);
    if (!port || ::inet_pton(famille, hote.c_str(), octets) != 1) return std::nullopt;
    adresse.brute.ss_family = static_cast<sa_family_t>(famille);
    (v6 ? en_v6.sin6_port : en_v4.sin_port) = htons(*port);
    adresse.taille = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    char forme[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(famille, octets, forme, sizeof forme);
    adresse.affichee = remplir(v6 ? "[{}]:{}" : "{}:{}", {forme, std::to_string(*port)});
    return adresse;
}

// A connected blocking socket; past the limit, the system's time-out error.
ResultatES<Descripteur> connecter(const AdresseSocket& adresse, const LimitesConnexion& limites) {
    Descripteur socket(::socket(adresse.brute.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valide()) return erreur_systeme(errno);
    const int fd = socket.fd();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&adresse.brute), adresse.taille) != 0) {
        if (errno != EINPROGRESS) return erreur_systeme(errno);
        const auto echeance = std::chrono::steady_clock::now() + limites.connexion;
        if (auto pret = attendre_socket(fd, POLLOUT, echeance, limites.annuler); !pret) return pret.erreur_complete();
        int erreur = 0;
        socklen_t taille = sizeof erreur;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &erreur, &taille) != 0) return erreur_systeme(errno);
        if (erreur != 0) return erreur_systeme(erreur);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return socket;
}

class LecteurMemoire final : public LecteurSource {
public:
    explicit LecteurMemoire(std::string_view octets) : reste_(octets) {}
    Resultat<std::size_t> lire(char* tampon, std::size_t taille) override {
        const std::size_t n = std::min(taille, reste_.size());
        std::memcpy(tampon, reste_.data(), n);
        reste_.remove_prefix(n);
        return n;
    }

private:
    std::string_view reste_;
};

bool coupee_par_le_systeme(const ErreurES& erreur) {
    return erreur.genre == GenreErreur::systeme && (erreur.code == ECONNRESET || erreur.code == EPIPE);
}

// The connection ended by the new PC: closed, reset, or a pipe broken under a write.
bool connexion_coupee(const ErreurES& erreur) {
    return erreur.genre == GenreErreur::fin_de_flux || coupee_par_le_systeme(erreur);
}

// Past one of our limits: the system's own text would speak of a connection
// that timed out, while it is the new PC that said nothing.
bool sans_reponse(const ErreurES& erreur) {
    return erreur.genre == GenreErreur::systeme && erreur.code == ETIMEDOUT;
}

// The new PC stops on its side (its user cancelled, a full disk, a refused name,
// a damaged frame) by closing the connection: the system then only says "reset"
// or "broken pipe", which tells the user nothing.
std::string texte_es(const ErreurES& erreur) {
    if (coupee_par_le_systeme(erreur))
        return "le nouveau PC a arrêté le transfert (la raison est affichée sur son écran)";
    if (sans_reponse(erreur)) return "le nouveau PC ne répond plus";
    return erreur.message;
}

// A send stopped by the cancel flag ends the capture like any other cancel.
std::string texte_echec_envoi(const ErreurES& erreur) {
    return erreur.genre == GenreErreur::annule ? std::string(texte_transfert_annule) : texte_es(erreur);
}

// A step of reaching the new PC that failed, before it told whether it took
// the code: the user's cancel reads as any other cancel of the capture; a new
// PC silent past the limit, or one that cut the connection (its user stopped,
// other connections pushed this one out), says so; anything else reads as `texte`.
Erreur echec_connexion(const ErreurES& erreur, const LimitesConnexion& limites, std::string texte) {
    if (erreur.genre == GenreErreur::annule) return echec(std::string(texte_transfert_annule));
    if (sans_reponse(erreur)) {
        const auto secondes = std::chrono::ceil<std::chrono::seconds>(limites.reponse).count();
        return echec(remplir("Pas de réponse du nouveau PC : il n'a pas répondu en {} s", {std::to_string(secondes)}));
    }
    if (connexion_coupee(erreur))
        return echec("Connexion refusée : le nouveau PC a fermé la connexion avant d'avoir vérifié le code.");
    return echec(std::move(texte));
}

// Whether the new PC's system took in every byte this end wrote: nothing is
// left to send or to be acknowledged.
bool tout_pris_par_le_pair(int socket) {
    int en_attente = 0;
    return ::ioctl(socket, SIOCOUTQ, &en_attente) == 0 && en_attente == 0;
}

// No "ok" after "bonjour". The new PC answers a wrong code with a frame sealed
// under the key its own code made, which cannot be opened here. New PCs of
// earlier builds said nothing: they read "bonjour" whole and closed the
// connection, an orderly close that comes once every byte of "bonjour" was
// taken in. A new PC that goes before it has read it all resets the connection
// (a socket closed with bytes unread does), or, gone before they came, never
// takes them in. An answer that does come but is not "ok" says nothing of the code.
Erreur echec_sans_ok(const ErreurES& erreur, const LimitesConnexion& limites, int socket) {
    const bool refus_d_avant = erreur.genre == GenreErreur::fin_de_flux && tout_pris_par_le_pair(socket);
    if (erreur.genre == GenreErreur::donnees_invalides || refus_d_avant)
        return echec("Code refusé par le nouveau PC. Vérifie les 6 chiffres affichés sur son écran.");
    if (erreur.genre == GenreErreur::systeme || erreur.genre == GenreErreur::fin_de_flux ||
        erreur.genre == GenreErreur::annule)
        return echec_connexion(erreur, limites, remplir("Pas de réponse du nouveau PC : {}", {erreur.message}));
    return echec(remplir("Réponse inattendue du nouveau PC : {}", {erreur.message}));
}

// The connection ends at its close with a reset: what this end had not yet
// got across is dropped, not sent after the close.
void couper_net(int socket) {
    const linger sans_attente{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &sans_attente, sizeof sans_attente);
}

ErreurTransfert erreur_envoi(const ErreurES& erreur) {
    if (erreur.genre == GenreErreur::annule) return ErreurTransfert::annule();
    return ErreurTransfert::fatale(remplir("Transfert interrompu : {}", {texte_es(erreur)}));
}

}  // namespace

Resultat<Canal> connecter_nouveau_pc(std::string_view adresse, std::string_view code, std::uint64_t total,
                                     const LimitesConnexion& limites) {
    if (chiffres_du_code(code).empty())
        return echec("Aucun code d'appairage : tape les 6 chiffres affichés sur le nouveau PC.");
    const auto socket_adresse = lire_adresse_socket(adresse.find(':') != std::string_view::npos
                                                        ? std::string(adresse)
                                                        : std::string(adresse) + ":" + std::to_string(port_reception));
    if (!socket_adresse) return echec(remplir("Adresse invalide : {}", {adresse}));
    auto connexion = connecter(*socket_adresse, limites);
    if (!connexion)
        return echec(connexion.erreur_complete().genre == GenreErreur::annule
                         ? std::string(texte_transfert_annule)
                         : remplir("Impossible de joindre le nouveau PC ({}) : {}",
                                   {socket_adresse->affichee, connexion.erreur()}));
    Descripteur socket = std::move(connexion).valeur();
    const int fd = socket.fd();
    fixer_delai_lecture(fd, limites.reponse);
    regler_socket_transfert(fd);
    // Each frame of the new PC must come whole within the limit, however it is sliced.
    const LimitesLecture lecture{limites.reponse, limites.annuler};
    const LimitesEnvoi envoi{limites.reponse, limites.annuler};

    auto salut = lire_trame(fd, lecture);
    if (!salut)
        return echec_connexion(salut.erreur_complete(), limites,
                               remplir("Pas de réponse du nouveau PC : {}", {salut.erreur()}));
    if (!salut_reconnu(salut.valeur()))
        return echec("Ce PC n'attend pas une migration (ou utilise une autre version de Brenvik Vodezevur).");
    auto etat = demarrer_appairage(code);
    if (auto ecrit = ecrire_trame(fd, etat.message_texte(), envoi); !ecrit)
        return echec_connexion(ecrit.erreur_complete(), limites, ecrit.erreur());
    auto message_nouveau = lire_trame(fd, lecture);
    if (!message_nouveau)
        return echec_connexion(message_nouveau.erreur_complete(), limites,
                               remplir("Connexion refusée : {}", {message_nouveau.erreur()}));
    auto cle = etat.terminer(message_nouveau.valeur());
    if (!cle) return echec("Échange de clés impossible.");
    Canal canal = deriver_cles(socket.liberer(), *cle);
    sodium_memzero(cle->data(), cle->size());
    canal.fixer_limites_envoi(envoi);

    // The channel closes itself and wipes its keys on every way out below.
    if (auto bonjour = canal.envoyer_message(message_bonjour(nom_ordinateur(), total)); !bonjour)
        return echec_connexion(bonjour.erreur_complete(), limites, bonjour.erreur());
    auto reponse = canal.recevoir_message(lecture);
    if (!reponse) return echec_sans_ok(reponse.erreur_complete(), limites, canal.socket());
    if (genre_message(*reponse) != "ok")
        return echec(remplir("Réponse inattendue du nouveau PC : {}", {"message inattendu"}));
    canal.accepter_groupes(ok_accepte_les_groupes(*reponse));
    return canal;
}

DestinationReseau::DestinationReseau(Canal& canal, const std::atomic<bool>* annuler, Progression* suivi)
    : canal_(canal), annuler_(annuler), suivi_(suivi) {
    canal_.fixer_limites_envoi({delai_reponse, annuler});
    // The next block is read and hashed while the last one is sealed and sent.
    canal_.envoyer_en_arriere_plan();
}

ResultatEnvoi DestinationReseau::envoyer_fichier(std::string_view relatif, LecteurSource& source, double date_modif,
                                                 std::uint64_t taille, Progression& progression) {
    std::uint64_t comptes = 0;
    return envoyer(message_fichier(relatif, taille, date_modif), source, progression, comptes);
}

ResultatEnvoi DestinationReseau::envoyer(const json& annonce, LecteurSource& source, Progression& progression,
                                         std::uint64_t& comptes) {
    if (auto envoi = canal_.envoyer_message(annonce); !envoi) return erreur_envoi(envoi.erreur_complete());
    Hacheur hacheur;
    if (progression.annuler.load()) return ErreurTransfert::annule();
    std::optional<std::string> erreur_lecture;
    for (;;) {
        // Read straight into the channel's send buffer: no copy of the block.
        const auto zone = canal_.zone_envoi();
        auto lu = source.lire(zone.data(), zone.size());
        if (!lu) {
            erreur_lecture = lu.erreur();
            break;
        }
        if (*lu == 0) break;
        hacheur.ajouter(zone.data(), *lu);
        if (auto envoi = canal_.envoyer_trame_chiffree(TypeTrame::Donnees, {zone.data(), *lu}); !envoi)
            return erreur_envoi(envoi.erreur_complete());
        if (progression.annuler.load()) return ErreurTransfert::annule();
        progression.fait.fetch_add(*lu);
        comptes += *lu;
    }
    const std::string empreinte = hacheur.hex();
    if (auto envoi = canal_.envoyer_message(message_fin_fichier(!erreur_lecture, empreinte)); !envoi)
        return erreur_envoi(envoi.erreur_complete());
    if (erreur_lecture) return ErreurTransfert::source(std::move(*erreur_lecture));
    return empreinte;
}

Statut DestinationReseau::ecrire_contenu(std::string_view relatif, std::string_view contenu) {
    LecteurMemoire source(contenu);
    Progression propre;
    auto resultat = envoyer_fichier(relatif, source, 0.0, contenu.size(), propre);
    if (const auto* erreur = std::get_if<ErreurTransfert>(&resultat))
        return echec(erreur->genre == ErreurTransfert::Genre::Annule ? std::string(texte_transfert_annule)
                                                                      : texte_erreur_transfert(*erreur));
    return {};
}

Resultat<std::vector<std::string>> DestinationReseau::terminer() {
    if (auto envoi = canal_.envoyer_message(message_fin()); !envoi)
        return echec(texte_echec_envoi(envoi.erreur_complete()));
    if (auto envoi = canal_.attendre_envois(); !envoi) return echec(texte_echec_envoi(envoi.erreur_complete()));
    // The new PC may take minutes to flush what it wrote before it answers;
    // the user's cancel is heard meanwhile, and the page says what it waits for.
    if (suivi_) {
        suivi_->en_attente = true;
        suivi_->definir_etape("En attente de la confirmation du nouveau PC…");
        suivi_->definir_detail("Tout est envoyé : le nouveau PC vérifie et enregistre ce qu'il a reçu.");
    }
    auto recu = canal_.recevoir_message(LimitesLecture{delai_recu, annuler_});
    if (suivi_) suivi_->en_attente = false;
    if (!recu) {
        if (recu.erreur_complete().genre == GenreErreur::annule) {
            // Every byte taken in by the new PC: it checks and keeps all of it
            // whether or not this end waits, and says so on its screen; this
            // end says that it did not wait. Otherwise the connection is cut
            // short, so that the new PC never takes a transfer cut by "Annuler"
            // for a whole one.
            if (tout_pris_par_le_pair(canal_.socket())) {
                recu_attendu_ = false;
                return std::vector<std::string>{};
            }
            couper_net(canal_.socket());
            return echec(std::string(texte_transfert_annule));
        }
        return echec(remplir("Le nouveau PC n'a pas confirmé la réception : {}", {texte_es(recu.erreur_complete())}));
    }
    if (genre_message(*recu) != "recu") return echec("Le nouveau PC n'a pas confirmé la réception.");
    std::vector<std::string> abimes;
    const auto liste = recu->find("abimes");
    if (liste != recu->end() && liste->is_array())
        for (const auto& element : *liste)
            if (element.is_string()) abimes.push_back(element.get<std::string>());
    return abimes;
}

// --- A group sent to a new PC that holds it aside ----------------------------

namespace {

// Members announced as such; "fin_groupe" then tells the new PC whether they
// take their names. A member damaged on the way takes the whole group with it there.
class GroupeReseau final : public GroupeDestination {
public:
    explicit GroupeReseau(DestinationReseau& destination) : destination_(destination) {}

    ResultatEnvoi envoyer(std::string_view relatif, LecteurSource& source, double date_modif, std::uint64_t taille,
                          Progression& progression) override {
        envoyes_ = true;
        return destination_.envoyer(message_fichier_groupe(relatif, taille, date_modif), source, progression,
                                    comptes_);
    }
    Statut garder() override { return finir(true); }
    void abandonner(Progression& progression) override {
        progression.fait.fetch_sub(std::exchange(comptes_, 0));
        // A failure to send shows at the next send, which ends the capture.
        (void)finir(false);
    }

private:
    Statut finir(bool garder) {
        if (!std::exchange(envoyes_, false)) return {};
        if (auto envoi = destination_.canal().envoyer_message(message_fin_groupe(garder)); !envoi) {
            const ErreurTransfert erreur = erreur_envoi(envoi.erreur_complete());
            return echec(erreur.genre == ErreurTransfert::Genre::Annule ? std::string(texte_transfert_annule)
                                                                        : erreur.texte);
        }
        return {};
    }

    DestinationReseau& destination_;
    std::uint64_t comptes_ = 0;
    bool envoyes_ = false;
};

}  // namespace

std::unique_ptr<GroupeDestination> DestinationReseau::commencer_groupe() {
    if (!canal_.groupes_acceptes()) return nullptr;
    return std::make_unique<GroupeReseau>(*this);
}

}  // namespace bv
