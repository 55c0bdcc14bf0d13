// A window drawn by the real runner with a frame function chosen by the test:
// "apropos", "message" or "confirmation" shows that dialog as the main loop
// does, anything else the bare page background. It takes a picture of itself
// at frame 10, writes it to the given PNG path and closes.

#include <imgui.h>

#include <cstdio>
#include <string>

#include "commun/demarrage.hpp"
#include "ui/appli.hpp"
#include "ui/dialogues.hpp"
#include "ui/fenetre.hpp"
#include "ui/images.hpp"
#include "ui/pages.hpp"

namespace {

std::string sortie;
bv::Dialogue dialogue_montre;

void trame(bv::EtatAppli& appli, bv::ContexteDessin& contexte) {
    bv::verifier_theme(appli, contexte.theme_systeme());
    if (contexte.numero_trame() == 0) appli.dialogue = dialogue_montre;
    bv::dialogue_modal(appli, contexte);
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
    const bv::Statut issue = bv::lancer_fenetre(bv::options_fenetre(), trame);
    if (!issue) std::fprintf(stderr, "%s\n", issue.erreur().c_str());
    return issue ? 0 : 1;
}
