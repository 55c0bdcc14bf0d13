/*
 * Starts a copy of /bin/sleep under a chosen file name and argv[0], waits until the list of
 * running programs shows both, and kills and reaps it on destruction.
 */
#include "kit/programme_nomme.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>

#include "commun/processus.hpp"
#include "kit/dossier_essai.hpp"

namespace bv::essai {

ProgrammeNomme::ProgrammeNomme(const std::filesystem::path& dossier, const std::string& nom,
                               const std::string& argv0) {
    std::filesystem::create_directories(dossier);
    const std::filesystem::path copie = dossier / nom;
    // The process name comes from the file executed, so the copy carries nom; overwriting lets a
    // rerun reuse the folder.
    std::filesystem::copy_file("/bin/sleep", copie, std::filesystem::copy_options::overwrite_existing);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Sleeping 30 seconds bounds the child's life; exit status 127 marks a failed exec.
        const std::string premier = argv0.empty() ? copie.string() : argv0;
        ::execl(copie.c_str(), premier.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The child shows its new name once exec is done, and its command line a
    // moment later.
    const auto bas = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string nom_bas = bas(nom);
    // Both expected names are lowercased, and argv0 is cut to its file name, before being looked
    // up among the running programs.
    const std::string argv0_bas = bas(std::filesystem::path(argv0.empty() ? copie.string() : argv0).filename());
    attendre_que([&] {
        const auto noms = processus_en_cours();
        return noms.contains(nom_bas) && noms.contains(argv0_bas);
    });
}

ProgrammeNomme::~ProgrammeNomme() {
    // pid_ stays -1 when fork fails, so there is nothing to kill.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace bv::essai
