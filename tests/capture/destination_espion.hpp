#pragma once
// A folder destination with hooks, for the capture tests.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "capture/destination.hpp"

namespace bv::essai {

// Passes every call to a folder destination; the source of chosen files fails
// with a given text, the first block read of a file can raise the cancel flag,
// and `avant_premier` runs once, before the first file is stored.
class DestinationEspion final : public Destination {
public:
    explicit DestinationEspion(const std::filesystem::path& racine) : dossier_(racine) {}

    std::map<std::string, std::string> erreurs_source;
    std::string annuler_pendant;
    std::function<void()> avant_premier;

    ResultatEnvoi envoyer_fichier(std::string_view relatif, LecteurSource& source, double date_modif,
                                  std::uint64_t taille, Progression& progression) override {
        if (avant_premier) std::exchange(avant_premier, nullptr)();
        if (auto e = erreurs_source.find(std::string(relatif)); e != erreurs_source.end())
            return ErreurTransfert::source(e->second);
        if (relatif != annuler_pendant) return dossier_.envoyer_fichier(relatif, source, date_modif, taille, progression);
        LecteurAnnulant lecteur(source, progression);
        return dossier_.envoyer_fichier(relatif, lecteur, date_modif, taille, progression);
    }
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
        LecteurAnnulant(LecteurSource& source, Progression& progression) : source_(source), progression_(progression) {}
        Resultat<std::size_t> lire(char* tampon, std::size_t taille) override {
            auto lu = source_.lire(tampon, taille);
            progression_.annuler = true;
            return lu;
        }

    private:
        LecteurSource& source_;
        Progression& progression_;
    };

    DestinationDossier dossier_;
};

}  // namespace bv::essai
