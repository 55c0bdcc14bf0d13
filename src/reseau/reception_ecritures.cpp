// The received files written beside the transfer: small ones by writers while
// the next files arrive, their outcomes taken back in stream order.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "commun/chemins.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "modele/empreinte.hpp"
#include "modele/groupe_base.hpp"
#include "reseau/reception_interne.hpp"

namespace bv::recus {

namespace {

using json = nlohmann::json;

// What the files waiting for a writer may hold at once, so that a fast sender
// cannot fill the memory of a slow disk.
constexpr std::size_t octets_en_attente_max = 16u << 20;
constexpr std::size_t ecritures_en_attente_max = 4096;
// Buffers of written files kept for the next ones: memory taken and given back
// file by file costs more, between threads, than the copy it holds.
constexpr std::size_t octets_reserve_max = 8u << 20;

Issue ecrire_recu(const Ecriture& e) {
    FichierTemporaire partiel(e.cible.dossier->fd(), e.cible.nom, e.cible.droits.fichier, e.cible.don);
    if (!partiel.ouvert()) return {false, remplir("{} : {}", {e.relatif, texte_errno(partiel.erreur())})};
    if (!ecrire_tout(partiel.fd(), e.contenu.data(), e.contenu.size()))
        return {false, remplir("Écriture impossible ({}) : {}", {e.relatif, texte_errno(errno)})};
    return conclure_fichier(partiel, e.cible, e.relatif, e.fin, blake3_hex(e.contenu), e.date_modif);
}

}  // namespace

std::string texte_json(const json& valeur, std::string_view cle) {
    if (!valeur.is_object()) return {};
    const auto it = valeur.find(cle);
    return it != valeur.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void compter_recus(Progression& progression, std::uint64_t& recus, std::uint64_t octets) {
    progression.fait.fetch_add(octets);
    recus += octets;
    std::uint64_t total = progression.total.load();
    while (total < recus && !progression.total.compare_exchange_weak(total, recus)) {
    }
}

unsigned ecrivains_conseilles() { return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u); }

bool fin_valide(const json& fin, std::string_view empreinte) {
    if (!fin.is_object()) return false;
    const auto complet = fin.find("complet");
    return complet != fin.end() && complet->is_boolean() && complet->get<bool>() && texte_json(fin, "hash") == empreinte;
}

Issue conclure_fichier(FichierTemporaire& partiel, const CibleEcriture& cible, std::string_view relatif,
                       const json& fin, std::string_view empreinte, double date_modif) {
    if (!fin_valide(fin, empreinte)) {
        partiel.abandonner();
        return {true, std::nullopt};
    }
    // The time is set on the open file; the rename replaces a file of that name,
    // never following a link there.
    fixer_date_modif_fd(partiel.fd(), date_modif);
    int erreur = partiel.fermer();
    if (erreur == 0) erreur = partiel.renommer(cible.nom, true);
    if (erreur != 0) return {false, remplir("{} : {}", {relatif, texte_errno(erreur)})};
    return {};
}


Ecrivains::Ecrivains(unsigned nombre) {
    for (unsigned i = 0; i < nombre; ++i) fils_.emplace_back([this] { boucle(); });
}

Ecrivains::~Ecrivains() {
    {
        std::lock_guard verrou(verrou_);
        arret_ = true;
    }
    pour_ecrivains_.notify_all();
    for (auto& fil : fils_) fil.join();
}

void Ecrivains::confier(Ecriture ecriture) {
    std::unique_lock verrou(verrou_);
    pour_serveur_.wait(verrou, [&] {
        return (octets_ + ecriture.contenu.capacity() <= octets_en_attente_max || file_.empty()) &&
               file_.size() < ecritures_en_attente_max && !cibles_.contains(ecriture.cible.cle);
    });
    octets_ += ecriture.contenu.capacity();
    cibles_.insert(ecriture.cible.cle);
    file_.push_back(std::move(ecriture));
    pour_ecrivains_.notify_one();
}

void Ecrivains::attendre_cible(const std::string& cle) {
    std::unique_lock verrou(verrou_);
    pour_serveur_.wait(verrou, [&] { return !cibles_.contains(cle); });
}

void Ecrivains::noter(std::uint64_t rang, Issue issue) {
    std::lock_guard verrou(verrou_);
    issues_.emplace(rang, std::move(issue));
}

std::string Ecrivains::tampon() {
    std::lock_guard verrou(verrou_);
    if (reserve_.empty()) return {};
    std::string tampon = std::move(reserve_.back());
    reserve_.pop_back();
    octets_reserve_ -= tampon.capacity();
    return tampon;
}

void Ecrivains::attendre() {
    std::unique_lock verrou(verrou_);
    pour_serveur_.wait(verrou, [&] { return file_.empty() && en_cours_ == 0; });
}

std::optional<std::string> Ecrivains::recolter(std::vector<std::string>& abimes, std::uint64_t& gardes,
                                               std::atomic<std::uint64_t>& fait) {
    std::lock_guard verrou(verrou_);
    for (auto it = issues_.find(prochain_); it != issues_.end(); it = issues_.find(prochain_)) {
        Issue& issue = it->second;
        if (issue.erreur) return issue.erreur;
        if (precedent_abime_ && !abimes.empty() && abimes.back() == issue.relatif) abimes.pop_back();
        precedent_abime_ = issue.abime;
        if (issue.abime) {
            fait.fetch_sub(issue.octets);
            abimes.push_back(std::move(issue.relatif));
        } else {
            ++gardes;
        }
        issues_.erase(it);
        ++prochain_;
    }
    return std::nullopt;
}

void Ecrivains::boucle() {
    std::unique_lock verrou(verrou_);
    for (;;) {
        pour_ecrivains_.wait(verrou, [&] { return arret_ || !file_.empty(); });
        if (file_.empty()) return;
        Ecriture ecriture = std::move(file_.front());
        file_.pop_front();
        ++en_cours_;
        verrou.unlock();
        // Past a failure nothing more is written: the transfer ends there. A
        // file that came before it is still written, though another writer may
        // have met the failure first.
        Issue issue = ecriture.rang > premier_echec_.load() ? Issue{} : ecrire_recu(ecriture);
        issue.relatif = std::move(ecriture.relatif);
        issue.octets = ecriture.contenu.size();
        verrou.lock();
        if (issue.erreur && ecriture.rang < premier_echec_.load()) premier_echec_ = ecriture.rang;
        --en_cours_;
        octets_ -= ecriture.contenu.capacity();
        cibles_.erase(ecriture.cible.cle);
        if (octets_reserve_ + ecriture.contenu.capacity() <= octets_reserve_max) {
            octets_reserve_ += ecriture.contenu.capacity();
            ecriture.contenu.clear();
            reserve_.push_back(std::move(ecriture.contenu));
        }
        issues_.emplace(ecriture.rang, std::move(issue));
        pour_serveur_.notify_all();
    }
}

std::optional<std::string> GroupeRecu::ajouter(std::unique_ptr<FichierTemporaire> partiel, CibleEcriture cible,
                                               std::string relatif, const json& fin, std::string_view empreinte,
                                               double date_modif, std::uint64_t octets) {
    Membre membre{std::move(cible), std::move(partiel), std::move(relatif), fin_valide(fin, empreinte), octets};
    if (!membre.intact) {
        membre.partiel->abandonner();
    } else {
        fixer_date_modif_fd(membre.partiel->fd(), date_modif);
        if (const int e = membre.partiel->fermer(); e != 0)
            return remplir("Écriture impossible ({}) : {}", {membre.relatif, texte_errno(e)});
    }
    membres_.push_back(std::move(membre));
    return std::nullopt;
}

std::optional<std::string> GroupeRecu::finir(bool garder, Ecrivains& ecrivains, std::uint64_t& rang,
                                             std::atomic<std::uint64_t>& fait) {
    auto membres = std::exchange(membres_, {});
    const bool intacts = std::all_of(membres.begin(), membres.end(), [](const Membre& m) { return m.intact; });
    if (!garder) {
        // The old PC found its sources moved: it sends them again, or leaves them out.
        for (const Membre& m : membres) fait.fetch_sub(m.octets);
        return std::nullopt;
    }
    if (intacts && !membres.empty()) {
        // As every road puts a group in place (`poser_groupe`): what stood
        // under the database's name and its journals' (an earlier reception
        // into this folder; the old PC sends a journal beside its database
        // only in its group) is another state, removed first; the database
        // takes its name last, and nothing of the group keeps its name when
        // one of them cannot.
        const std::string& base = membres.front().cible.nom;
        std::vector<MembreAPoser> poses;
        std::vector<std::string> autres{base};
        for (const auto suffixe : suffixes_journal) autres.push_back(base + std::string(suffixe));
        for (std::size_t i = 0; i < membres.size(); ++i) {
            // The journals of one database lie beside it: a sender of ours sends no other group.
            if (membres[i].cible.dossier != membres.front().cible.dossier) return "Message inattendu de l'ancien PC.";
            poses.push_back({membres[i].partiel.get(), membres[i].cible.nom, i == 0});
            if (std::find(autres.begin(), autres.end(), membres[i].cible.nom) == autres.end())
                autres.push_back(membres[i].cible.nom);
        }
        if (const auto echec = poser_groupe(membres.front().cible.dossier->fd(), poses, autres, true, false)) {
            const auto fautif = std::find_if(membres.begin(), membres.end(),
                                             [&](const Membre& m) { return m.cible.nom == echec->nom; });
            return remplir("{} : {}", {fautif == membres.end() ? membres.front().relatif : fautif->relatif,
                                       texte_errno(echec->erreur)});
        }
    }
    for (Membre& m : membres) ecrivains.noter(rang++, Issue{!intacts, std::nullopt, m.relatif, m.octets});
    return std::nullopt;
}

}  // namespace bv::recus
