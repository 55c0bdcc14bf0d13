#pragma once
// Temporary folders and small file helpers for tests.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bv::essai {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with everything in it,
// however deep.
class DossierEssai {
public:
    explicit DossierEssai(std::string_view prefixe = "bv-essai");
    ~DossierEssai();
    DossierEssai(const DossierEssai&) = delete;
    DossierEssai& operator=(const DossierEssai&) = delete;

    const fs::path& chemin() const { return chemin_; }
    fs::path operator/(std::string_view relatif) const { return chemin_ / relatif; }

private:
    fs::path chemin_;
};

// Removes everything the open folder holds, with two more descriptors and
// memory in proportion to its depth, however deep.
void vider_dossier(int dossier);

// Writes `contenu` to `chemin`, creating the parent folders.
void ecrire_fichier(const fs::path& chemin, std::string_view contenu);
std::string lire_fichier(const fs::path& chemin);

// A file opened for reading and kept open: what it holds can be read after its
// names are gone or moved (what a wipe wrote over it), without a second name,
// which a wipe would leave alone.
class TemoinOuvert {
public:
    explicit TemoinOuvert(const fs::path& chemin);
    ~TemoinOuvert();
    TemoinOuvert(const TemoinOuvert&) = delete;
    TemoinOuvert& operator=(const TemoinOuvert&) = delete;
    // Its whole content now; empty when it could not be opened.
    std::string contenu() const;

private:
    int fd_ = -1;
};

// Sets an environment variable for the life of the object, then restores it.
class VariableEnv {
public:
    VariableEnv(std::string nom, const char* valeur);
    ~VariableEnv();
    VariableEnv(const VariableEnv&) = delete;
    VariableEnv& operator=(const VariableEnv&) = delete;

private:
    std::string nom_;
    bool avait_ = false;
    std::string ancienne_;
};

// The variables through which a session names the user's folders and desktop,
// every one set for the life of the object: HOME to `maison`, each XDG variable
// to what `valeurs` gives for it, else cleared. Nothing of the caller's session
// then reaches the code under test.
class SessionEssai {
public:
    explicit SessionEssai(const fs::path& maison, const std::map<std::string, std::string>& valeurs = {});

private:
    std::vector<std::unique_ptr<VariableEnv>> variables_;
};
// The same for a program run through the shell: an "env ..." prefix that gives it
// `maison` as HOME and clears every XDG variable above, so that it writes nothing
// into the caller's folders.
std::string prefixe_session(const fs::path& maison);
// The same as the changes made to a child's environment (a value, or none to
// clear), `autres` added.
std::vector<std::pair<std::string, std::optional<std::string>>> environnement_session(
    const fs::path& maison, const std::map<std::string, std::string>& autres = {});

// Runs a shell command line and returns its standard output (for reference tools).
std::string sortie_de(const std::string& commande, int* code = nullptr);

// Polls `condition` until it holds or `secondes` have passed; returns its last
// value. The limit is only a safety net for a broken test on a loaded machine,
// so callers pick it generously.
bool attendre_que(const std::function<bool()>& condition, double secondes = 60);

// `f` run on a thread of its own: its result when it came within `secondes`
// (a safety net no working run comes near), nothing when it did not; the
// thread is then left running, so `f` must own what it uses.
template <class F>
auto dans_la_borne(F f, double secondes = 120) -> std::optional<decltype(f())> {
    auto tache = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto futur = tache->get_future();
    std::thread([tache] { (*tache)(); }).detach();
    if (futur.wait_for(std::chrono::duration<double>(secondes)) != std::future_status::ready) return std::nullopt;
    return futur.get();
}

}  // namespace bv::essai

namespace bv::essai {

// A fresh file system of `octets` bytes, to be mounted on the existing folder `point`.
struct DisqueEssai {
    fs::path point;
    std::size_t octets;
};
// Runs `corps` on a thread of its own, in a private mount namespace where each of
// `disques` is mounted: full, read-only or private disks and homes without
// touching the machine's. Returns why this is impossible (not root, a folder
// missing), `corps` then not run.
std::optional<std::string> sur_disques_essai(const std::vector<DisqueEssai>& disques,
                                             const std::function<void()>& corps);
// The same with one disk.
std::optional<std::string> sur_petit_disque(const fs::path& point, std::size_t octets,
                                            const std::function<void()>& corps);
// The same with a fresh file system of `type` ("ext4", "btrfs") made in the image
// file `image` and mounted on `point` (an existing folder), unmounted when
// `corps` returns; the image can then be read back. Why this is impossible (not
// root, no loop device, no mkfs), `corps` then not run.
std::optional<std::string> sur_image_disque(const std::string& type, const fs::path& image, const fs::path& point,
                                            const std::function<void()>& corps);
// Where the file system keeps the file's content: (offset on the disk, length);
// empty when it cannot tell.
std::vector<std::pair<std::uint64_t, std::uint64_t>> etendues(const fs::path& fichier);
// A chain of `niveaux` folders of 200-byte names under `racine` (which must
// exist), built from descriptors since its path passes the system's 4096-byte
// limit, with a file "fond.txt" holding `contenu` at the bottom; its relative path.
std::string arbre_profond(const fs::path& racine, int niveaux, std::string_view contenu);

// Inside `corps`: makes the small disk read-only. False when refused.
bool petit_disque_en_lecture_seule(const fs::path& point);
// Inside `corps`: writes the file `remplissage` in the folder `dossier` of the
// small disk until the disk has no room left, not one block.
void remplir_petit_disque(const fs::path& dossier);

// Fewer descriptors than a tree has levels, for the life of the object.
class PeuDeDescripteurs {
public:
    explicit PeuDeDescripteurs(unsigned long nombre);
    ~PeuDeDescripteurs();
    PeuDeDescripteurs(const PeuDeDescripteurs&) = delete;
    PeuDeDescripteurs& operator=(const PeuDeDescripteurs&) = delete;

private:
    unsigned long avant_ = 0;
};

}  // namespace bv::essai
