// The capture's walk: each source handed out in lots as it is walked, folder by
// folder, and the files of a folder put in the order they are stored, a
// database followed by the journals beside it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "capture/parcours_interne.hpp"
#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "modele/hachage_blocs.hpp"

namespace bv::capture {

namespace {

// A regular file where the path leads.
std::optional<struct stat> fichier_regulier(const std::filesystem::path& chemin) {
    struct stat st {};
    if (::stat(chemin.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st;
}

// The files of one folder put in the order they are stored, as units stored as
// one: a database followed by the journal files beside it, or one file. Each
// unit is (first index, count).
std::vector<std::pair<std::size_t, std::size_t>> regrouper(std::vector<EntreeArbre>& fichiers) {
    const auto nom = [](const EntreeArbre& f) -> const std::string& { return f.chemin_absolu.native(); };
    const auto suffixe_de = [](std::string_view n) -> std::optional<std::size_t> {
        for (std::size_t s = 0; s < suffixes_journal.size(); ++s)
            if (n.size() > suffixes_journal[s].size() && n.ends_with(suffixes_journal[s])) return s;
        return std::nullopt;
    };
    std::vector<std::pair<std::size_t, std::size_t>> unites;
    const bool journaux = std::any_of(fichiers.begin(), fichiers.end(), [&](const EntreeArbre& f) {
        return f.dossier != AT_FDCWD && suffixe_de(nom(f));
    });
    if (!journaux) {
        for (std::size_t i = 0; i < fichiers.size(); ++i) unites.emplace_back(i, 1);
        return unites;
    }
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < fichiers.size(); ++i) index.emplace(nom(fichiers[i]), i);
    // Per database, its journals by suffix; per journal, its database.
    std::vector<std::array<std::size_t, 3>> membres(fichiers.size(), {SIZE_MAX, SIZE_MAX, SIZE_MAX});
    std::vector<std::size_t> tete(fichiers.size(), SIZE_MAX);
    for (std::size_t i = 0; i < fichiers.size(); ++i) {
        const std::string& n = nom(fichiers[i]);
        const auto s = suffixe_de(n);
        if (!s) continue;
        const auto base = index.find(std::string_view(n).substr(0, n.size() - suffixes_journal[*s].size()));
        if (base == index.end()) continue;
        membres[base->second][*s] = i;
        tete[i] = base->second;
    }
    std::vector<EntreeArbre> ordonnes;
    ordonnes.reserve(fichiers.size());
    for (std::size_t i = 0; i < fichiers.size(); ++i) {
        // A journal goes with its database, unless that one is itself a journal's name.
        if (tete[i] != SIZE_MAX && tete[tete[i]] == SIZE_MAX) continue;
        const std::size_t debut = ordonnes.size();
        ordonnes.push_back(std::move(fichiers[i]));
        if (tete[i] == SIZE_MAX)
            for (const std::size_t m : membres[i])
                if (m != SIZE_MAX) ordonnes.push_back(std::move(fichiers[m]));
        unites.emplace_back(debut, ordonnes.size() - debut);
    }
    fichiers = std::move(ordonnes);
    return unites;
}

// Files from this size on are a worker's task on their own, so that two of them
// are copied side by side rather than one after the other with their folder.
constexpr std::uint64_t gros_fichier = HachageBlocs::seuil_parallele;

}  // namespace

// A folder is stored as it is walked, folder by folder: the profile's file list
// is never held whole, and each file is opened from its folder's descriptor,
// never by a path that a folder swapped for a link could lead elsewhere.
Statut Parcours::source(const Element& element, const SourceElement& source, Mesure& mesure) {
    if (const auto st = fichier_regulier(source.chemin)) {
        const auto [taille, date] = taille_et_date_modif(source.chemin);
        mesure.octets += taille;
        ++mesure.fichiers;
        if (exports_.contient(identite_de(*st))) return {};
        Lot lot;
        lot.fichiers.push_back({source.chemin, source.stockage, taille, date});
        lot.racine = texte_chemin(source.chemin);
        return remise_.confier(std::move(lot));
    }
    const int fd = ::open(source.chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A missing source is an element with nothing to store, not a failure.
        if (errno != ENOENT && errno != ENOTDIR)
            progression_.journaliser(remplir("{} : {}", {source.stockage, texte_errno(errno)}));
        return {};
    }
    const Descripteur racine(fd);
    Statut statut;
    const bool complet = parcourir_dossiers(
        racine.fd(), element.exclusions, &progression_.annuler,
        [&](const DossierVu& vu, std::vector<EntreeArbre>& fichiers) {
            if (statut) statut = dossier(source, vu, fichiers, mesure);
            return statut.ok();
        },
        [&](const std::string& relatif, const std::string& erreur) {
            // Said in its place among the files' lines.
            const std::string ligne =
                remplir("{} : {}", {relatif.empty() ? source.stockage : source.stockage + "/" + relatif, erreur});
            if (statut) statut = remise_.attendre();
            if (statut) progression_.journaliser(ligne);
        });
    if (!statut) return statut;
    // A cancel stops the walk early: what was walked must not be recorded as
    // the element's whole content.
    if (!complet || progression_.annuler.load()) return echec(std::string(texte_transfert_annule));
    return {};
}

Statut Parcours::dossier(const SourceElement& source, const DossierVu& vu, std::vector<EntreeArbre>& fichiers,
                         Mesure& mesure) {
    // The walk closes the folder once it has moved on; the lots keep their own.
    const int copie = ::fcntl(vu.fd, F_DUPFD_CLOEXEC, 0);
    if (copie < 0) return echec(remplir("{} : {}", {source.stockage, texte_errno(errno)}));
    auto ouvert = std::make_shared<Descripteur>(copie);
    for (const auto& f : fichiers) mesure.octets += f.octets;
    mesure.fichiers += fichiers.size();
    std::erase_if(fichiers, [&](const EntreeArbre& f) { return exports_.contient(f.identite); });
    const auto unites = regrouper(fichiers);
    const bool groupes = unites.size() < fichiers.size();
    Lot lot;
    const auto remettre = [&] {
        lot.dossier = ouvert;
        lot.mode_dossier = vu.mode;
        lot.racine = texte_chemin(source.chemin);
        lot.prefixe = source.stockage.size() + 1;
        return remise_.confier(std::exchange(lot, {}));
    };
    for (const auto& [debut, nombre] : unites) {
        std::uint64_t octets = 0;
        for (std::size_t k = 0; k < nombre; ++k) octets += fichiers[debut + k].octets;
        const bool gros = octets >= gros_fichier && lots_paralleles_;
        if (gros && !lot.fichiers.empty())
            if (auto ok = remettre(); !ok) return ok;
        for (std::size_t k = 0; k < nombre; ++k) {
            EntreeArbre& f = fichiers[debut + k];
            f.relatif = source.stockage + "/" + f.relatif;
            f.dossier = copie;
            lot.fichiers.push_back(std::move(f));
            if (groupes) lot.groupes.push_back(static_cast<std::uint8_t>(k == 0 ? nombre : 0));
        }
        if (gros)
            if (auto ok = remettre(); !ok) return ok;
    }
    if (lot.fichiers.empty()) return {};
    return remettre();
}

}  // namespace bv::capture
