#pragma once
// Folders that hold secrets in clear for a moment (Wi-Fi profiles, decrypted
// site passwords). A program that ends without waiting for its workers wipes
// the ones still listed, so that no clear secret outlives it.

#include <filesystem>

namespace bv {

void noter_dossier_secret(const std::filesystem::path& dossier);
void oublier_dossier_secret(const std::filesystem::path& dossier);

// Writes zeros over every file of each listed folder (links are not followed),
// removes them and the folder; errors are ignored. The list is emptied.
void effacer_dossiers_secrets();

// Notes a folder for its own lifetime.
class GardeDossierSecret {
public:
    explicit GardeDossierSecret(std::filesystem::path dossier) : dossier_(std::move(dossier)) {
        noter_dossier_secret(dossier_);
    }
    ~GardeDossierSecret() { oublier_dossier_secret(dossier_); }
    GardeDossierSecret(const GardeDossierSecret&) = delete;
    GardeDossierSecret& operator=(const GardeDossierSecret&) = delete;

private:
    std::filesystem::path dossier_;
};

}  // namespace bv
