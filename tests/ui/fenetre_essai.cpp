// A window drawn by the real runner with a frame function chosen by the test:
// "apropos", "message" or "confirmation" shows that dialog as the main loop
// does, "rapport" the whole window on the report of a Linux restoration whose
// password dialog was closed, "code <text>" on the destination page with that
// protection code typed, anything else the bare page background. It takes
// a picture of itself at frame 10, writes it to the given PNG path and closes.
// "reveil <file>" asks for no repaint at all: a thread waits for the file to
// appear and then wakes the window through its `reveil`, which alone brings the
// frame in which the window closes; each frame drawn before is noted in the PNG path.

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "commun/demarrage.hpp"
#include "ui/appli.hpp"
#include "ui/dialogues.hpp"
#include "ui/fenetre.hpp"
#include "ui/images.hpp"
#include "ui/pages.hpp"
#include "vers_linux/installation.hpp"

namespace {

std::string sortie;
bv::Dialogue dialogue_montre;
std::string fichier_reveil;
std::atomic<bool> reveille{false};

void trame_reveil(bv::EtatAppli&, bv::ContexteDessin& contexte) {
    if (contexte.numero_trame() == 0) {
        std::thread([attendu = fichier_reveil, reveil = contexte.reveil()] {
            // Ten minutes at most: a file that never comes leaves the window asleep,
            // and the test that waits for its end sees it still open.
            const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(10);
            while (!std::filesystem::exists(attendu)) {
                if (std::chrono::steady_clock::now() >= limite) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            reveille = true;
            reveil();
        }).detach();
    }
    if (reveille) {
        contexte.fermer();
        return;
    }
    std::FILE* f = std::fopen(sortie.c_str(), "w");
    if (f) {
        std::fprintf(f, "%llu\n", static_cast<unsigned long long>(contexte.numero_trame()));
        std::fclose(f);
    }
}

bool rapport = false;
// The destination page with this protection code typed, as "code <text>" asks.
std::optional<std::string> code_saisi;

// The report as the restoration leaves it after pkexec's 126: each package's
// reason, and the to-do that says what to start again, and from where.
void preparer_rapport(bv::EtatAppli& appli) {
    const std::vector<bv::EntreePlan> paquets = {{.id = "vlc", .paquet = "vlc", .label = "VLC"},
                                                 {.id = "gimp", .paquet = "gimp", .label = "GIMP"}};
    bv::SortieCommande refus;
    refus.code = 126;
    refus.sortie_erreur = "Error executing command as another user: Request dismissed\n";
    bv::FinRestauration fin;
    fin.installations_linux = bv::resultats_paquets(paquets, "apt", refus);
    fin.rapport.lignes.push_back({"Fichiers — Documents", "12 fichier(s) copié(s) dans ~/Documents"});
    if (auto ligne = bv::a_faire_logiciels(fin.installations_linux,
                                          "/media/ana/DISQUE/Migration_VIEUX-PC_Ana_2024-03-05"))
        fin.rapport.a_faire.push_back(std::move(*ligne));
    appli.parcours = bv::Parcours::ParcoursRestauration;
    appli.etape = bv::Etape::PageRapport;
    appli.rapport_restauration = bv::Resultat<bv::FinRestauration>(std::move(fin));
}

void trame(bv::EtatAppli& appli, bv::ContexteDessin& contexte) {
    if (rapport || code_saisi) {
        if (contexte.numero_trame() == 0 && rapport) preparer_rapport(appli);
        if (contexte.numero_trame() == 0 && code_saisi) {
            appli.parcours = bv::Parcours::ParcoursMigration;
            appli.etape = bv::Etape::PageDestination;
            appli.code_protection = *code_saisi;
        }
        bv::mise_a_jour_trame(appli, contexte);
    } else {
        bv::verifier_theme(appli, contexte.theme_systeme());
        if (contexte.numero_trame() == 0) appli.dialogue = dialogue_montre;
        bv::dialogue_modal(appli, contexte);
    }
    if (auto image = contexte.capture_ecran_recue()) {
        bv::ecrire_png(sortie, *image);
        contexte.fermer();
        return;
    }
    if (contexte.numero_trame() == 10) contexte.demander_capture_ecran();
    contexte.demander_rafraichissement(std::chrono::milliseconds(10));
}

}  // namespace

int main(int argc, char** argv) {
    bv::preparer_processus();
    if (argc < 2) return 2;
    sortie = argv[1];
    const std::string mode = argc > 2 ? argv[2] : "";
    if (mode == "apropos") dialogue_montre = bv::DialogueAPropos{};
    if (mode == "message")
        dialogue_montre = bv::DialogueMessage{
            "Ouvrez Google Chrome et tapez cette adresse : chrome://password-manager/passwords\n\nPuis « Exporter "
            "les mots de passe », et « Joindre le fichier… » ici."};
    if (mode == "confirmation")
        dialogue_montre = bv::DialogueConfirmation{
            "Programmes ouverts",
            "Ces programmes sont ouverts : chrome.exe, outlook.exe.\n\nLeurs fichiers peuvent être copiés tels quels "
            "par cliché Windows, mais il vaut mieux les fermer pour avoir les dernières modifications.",
            "Les fermer et continuer", bv::ActionDialogue::FermerEtCapturer, "Continuer sans fermer",
            bv::ActionDialogue::CapturerSansFermer};
    rapport = mode == "rapport";
    if (mode == "code" && argc > 3) code_saisi = argv[3];
    const bool reveil = argc > 3 && mode == "reveil";
    if (reveil) fichier_reveil = argv[3];
    const bv::Statut issue = bv::lancer_fenetre(bv::options_fenetre(), reveil ? trame_reveil : trame);
    if (!issue) std::fprintf(stderr, "%s\n", issue.erreur().c_str());
    return issue ? 0 : 1;
}
