// The order in which a capture into a folder and a reception flush their folder
// and publish whether it is whole, watched from inside this test program: its
// own syncfs and fsync stand in front of the C library's, note what the watched
// folder held at that moment, then flush as asked.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/session.hpp"
#include "commun/identite.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/reseau_prive.hpp"
#include "reseau/envoi.hpp"
#include "reseau/reception.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

// (the call, whether the mark was in the folder then), for each flush of the folder.
using Vidages = std::vector<std::pair<std::string, bool>>;

struct Observation {
    std::mutex verrou;
    std::optional<IdentiteFichier> dossier;
    std::string marque;
    Vidages vidages;
} observation;

void noter(const char* appel, int fd) {
    const std::lock_guard garde(observation.verrou);
    struct stat st {};
    if (!observation.dossier || ::fstat(fd, &st) != 0 || identite_de(st) != *observation.dossier) return;
    struct stat marque {};
    observation.vidages.emplace_back(
        appel, ::fstatat(fd, observation.marque.c_str(), &marque, AT_SYMLINK_NOFOLLOW) == 0);
}

// The flushes of `dossier` (which must exist) while this lives, and whether
// `marque` stood in it at each.
class VidagesObserves {
public:
    VidagesObserves(const fs::path& dossier, std::string marque) {
        struct stat st {};
        EXPECT_EQ(::stat(dossier.c_str(), &st), 0);
        const std::lock_guard garde(observation.verrou);
        observation.dossier = identite_de(st);
        observation.marque = std::move(marque);
        observation.vidages.clear();
    }
    ~VidagesObserves() {
        const std::lock_guard garde(observation.verrou);
        observation.dossier.reset();
    }
    VidagesObserves(const VidagesObserves&) = delete;
    VidagesObserves& operator=(const VidagesObserves&) = delete;

    Vidages releves() {
        const std::lock_guard garde(observation.verrou);
        return observation.vidages;
    }
};

}  // namespace
}  // namespace bv

extern "C" int syncfs(int fd) noexcept {
    bv::noter("syncfs", fd);
    return static_cast<int>(::syscall(SYS_syncfs, fd));
}

extern "C" int fsync(int fd) {
    bv::noter("fsync", fd);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace bv {
namespace {

OptionsCapture documents(const fs::path& source) {
    OptionsCapture options;
    Element e = nouvel_element("fichiers.Documents", "Fichiers", "Documents");
    e.sources.push_back({source, "fichiers/Documents"});
    options.elements.push_back(e);
    options.dossier_profil = "/home/ana";
    return options;
}

// A folder says it is whole (its manifest.json) only once everything before
// it is on the disk, and that it says so is on the disk before the capture
// ends: a power cut in between leaves a folder that does not say it.
TEST(Vidages, UneCaptureNeSeDitEntiereQuApresSesFichiers) {
    essai::DossierEssai source, destination;
    essai::ecrire_fichier(source / "lettre.txt", "lettre");
    VidagesObserves observes(destination.chemin(), "manifest.json");
    Progression progression;
    const auto rapport = capturer_vers_dossier(documents(source.chemin()), progression, destination.chemin());
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();
    EXPECT_EQ(observes.releves(), (Vidages{{"syncfs", false}, {"fsync", true}}));
}

// The same on the new PC: its folder keeps the mark of a reception not whole
// until everything received is on the disk, and the mark is gone from the
// disk before the old PC is told.
TEST(Vidages, UneReceptionGardeSaMarqueJusquACeQueToutSoitSurLeDisque) {
    BV_RESEAU_PRIVE();
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    essai::DossierEssai source, racine("bv-reception");
    essai::ecrire_fichier(source / "lettre.txt", "lettre");
    const fs::path dossier = racine / "Reception";
    fs::create_directories(dossier);
    VidagesObserves observes(dossier, std::string(nom_reception_interrompue));
    auto progression = std::make_shared<Progression>();
    Taches taches;
    auto reception = demarrer_reception(dossier, progression, taches);
    ASSERT_TRUE(reception) << reception.erreur();
    auto canal = connecter_nouveau_pc("127.0.0.1", reception->etat->code_appairage(), 0);
    ASSERT_TRUE(canal) << canal.erreur();
    Progression envoi;
    DestinationReseau destination(*canal, &envoi.annuler);
    const auto rapport = capturer(documents(source.chemin()), destination, envoi);
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();
    ASSERT_TRUE(essai::attendre_que([&] { return progression->termine.load(); }, 240));
    EXPECT_EQ(progression->message_final(), std::nullopt);
    EXPECT_EQ(observes.releves(), (Vidages{{"syncfs", true}, {"fsync", false}}));
}

}  // namespace
}  // namespace bv
