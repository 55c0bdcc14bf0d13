#pragma once
// A folder destination with hooks, for the capture tests.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "capture/destination.hpp"
#include "elements/element.hpp"
#include "kit/dossier_essai.hpp"

namespace bv::essai {

// An element of one source, for the capture tests.
inline Element element_dossier(std::string id, const std::filesystem::path& source, std::string stockage) {
    Element e = nouvel_element(std::move(id), "Fichiers", "Élément " + stockage);
    e.sources.push_back({source, std::move(stockage)});
    return e;
}

// Passes every call to a folder destination; the source of chosen files fails
// with a given text, the first block read of a file can raise the cancel flag,
// and `avant_premier` runs once, before the first file is stored (with one
// writer only). With `simultanees` above 1 the capture stores files from that
// many threads at once; the cancel flag can then also be raised once a number
// of blocks have been read in all, and the blocks read after it are counted.
// The file `retenir` is held, once its worker has come to it, until `relacher`.
class DestinationEspion final : public Destination {
public:
    explicit DestinationEspion(const std::filesystem::path& racine) : dossier_(racine) {}

    std::map<std::string, std::string> erreurs_source;
    std::string annuler_pendant;
    std::function<void()> avant_premier;
    unsigned simultanees = 1;
    int annuler_apres_blocs = 0;
    std::atomic<int> blocs_lus{0};
    std::atomic<int> lus_apres_annulation{0};
    std::string retenir;
    std::atomic<bool> retenu{false};
    std::atomic<bool> relacher{false};
    std::atomic<int> stockes{0};

    ResultatEnvoi envoyer_fichier(std::string_view relatif, LecteurSource& source, double date_modif,
                                  std::uint64_t taille, Progression& progression) override {
        if (avant_premier) std::exchange(avant_premier, nullptr)();
        if (auto e = erreurs_source.find(std::string(relatif)); e != erreurs_source.end())
            return ErreurTransfert::source(e->second);
        if (relatif == retenir) {
            retenu = true;
            attendre_que([&] { return relacher.load(); }, 600);
        }
        LecteurAnnulant lecteur(*this, source, progression, relatif == annuler_pendant);
        auto resultat = dossier_.envoyer_fichier(relatif, lecteur, date_modif, taille, progression);
        if (std::holds_alternative<std::string>(resultat)) ++stockes;
        return resultat;
    }
    unsigned ecritures_simultanees() const override { return simultanees; }
    Statut ecrire_contenu(std::string_view relatif, std::string_view contenu) override {
        return dossier_.ecrire_contenu(relatif, contenu);
    }
    Resultat<std::vector<std::string>> terminer() override { return dossier_.terminer(); }
    std::optional<std::string> empreinte_existante(std::string_view relatif, std::uint64_t taille,
                                                   double date_modif) override {
        return dossier_.empreinte_existante(relatif, taille, date_modif);
    }

private:
    class LecteurAnnulant final : public LecteurSource {
    public:
        LecteurAnnulant(DestinationEspion& espion, LecteurSource& source, Progression& progression, bool annulant)
            : espion_(espion), source_(source), progression_(progression), annulant_(annulant) {}
        Resultat<std::size_t> lire(char* tampon, std::size_t taille) override {
            if (progression_.annuler.load()) ++espion_.lus_apres_annulation;
            auto lu = source_.lire(tampon, taille);
            const int blocs = ++espion_.blocs_lus;
            if (annulant_ || (espion_.annuler_apres_blocs > 0 && blocs >= espion_.annuler_apres_blocs))
                progression_.annuler = true;
            return lu;
        }
        Droits droits() const override { return source_.droits(); }

    private:
        DestinationEspion& espion_;
        LecteurSource& source_;
        Progression& progression_;
        bool annulant_;
    };

    DestinationDossier dossier_;
};

}  // namespace bv::essai
