// The new PC's first pages: where the data comes from (a migration folder or
// the network), and the wait for the old PC with the pairing code.

#include <imgui.h>

#include <algorithm>

#include "commun/chemins.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "travaux/outils_restauration.hpp"
#include "ui/cadres.hpp"
#include "ui/pages.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {

// Draws the first two pages of the restore path: a choice between reading a migration folder and
// receiving over the network, then the screen that shows the pairing code while waiting for the
// sending PC. Each source is a card from carte_source, which wraps contenu_carte_source between
// debut_carte and fin_carte. A card's button only sets one of two flags owned by page_source,
// which acts on them after both cards are drawn. page_reception reads the shared reception state
// each frame and draws only the title when no reception exists; its Annuler button takes the
// reception out, stops it and goes back to PageSource.
struct ContenuCarteSource {
    CacheIcones& cache_icones;
    std::string_view icone;
    const Palette& palette;
    std::string_view titre;
    std::string_view description;
    // Chooses which card this is: true for the folder card, whose button reads « Choisir le
    // dossier… » and sets dossier_demande; false for the network card, whose button reads «
    // Recevoir » and sets reception_demandee.
    bool premiere;
    // References to flags in page_source's frame, so a click is carried out once both cards are
    // drawn, not in the middle of drawing.
    bool& dossier_demande;
    bool& reception_demandee;
};

// Lays out icon, text column and button on one row of the given width, then reserves the whole row
// as one item so the card frame gets its size.
void contenu_carte_source(const ContenuCarteSource& c, float largeur) {
    const std::string_view libelle = c.premiere ? "Choisir le dossier…" : "Recevoir";
    const float l_bouton = largeur_bouton(libelle, true);
    const ImVec2 debut = ImGui::GetCursorScreenPos();

    image(texture_icone(c.cache_icones, c.icone, c.palette.couleur(Role::Accent), 36.0f, 1.6f), 36.0f, 36.0f);
    ImGui::SameLine(0.0f, 8.0f);
    // The text column wraps in what the button leaves free.
    const float colonne = std::max(largeur - 36.0f - 8.0f - 16.0f - l_bouton, 120.0f);
    ImGui::BeginGroup();
    etiquette(texte_gras(std::string(c.titre), 17.0f));
    etiquette(texte_normal(std::string(c.description), 14.0f).avec_couleur(c.palette.couleur(Role::TexteSecondaire)),
              colonne);
    ImGui::EndGroup();
    // Row height is the taller of the text group and the 36-pixel icon, measured from the row's
    // top.
    const float hauteur = std::max(ImGui::GetItemRectMax().y - debut.y, 36.0f);

    // The button goes flush right but never over the text column, and is offset by half the spare
    // height: a 100-pixel row puts it (100 - 36) / 2 = 32 below the top.
    ImGui::SetCursorScreenPos(
        ImVec2(debut.x + std::max(largeur - l_bouton, 36.0f + 8.0f + colonne), debut.y + (hauteur - 36.0f) * 0.5f));
    if (bouton_icone(c.palette, c.cache_icones, "fleche", libelle, true, true).clique)
        (c.premiere ? c.dossier_demande : c.reception_demandee) = true;
    // Drawing moved the cursor; it goes back to the row's start so a Dummy of the full width and
    // height becomes the single item the card measures.
    ImGui::SetCursorScreenPos(debut);
    ImGui::Dummy(ImVec2(largeur, hauteur));
}

void carte_source(const ContenuCarteSource& contenu, float largeur) {
    debut_carte(contenu.palette, contenu.palette.couleur(Role::FondCarte), Marges::egales(20.0f), largeur);
    // The card's 20-pixel margins on each side leave largeur - 40 for the content.
    contenu_carte_source(contenu, largeur - 40.0f);
    fin_carte();
}

}  // namespace

void page_source(EtatAppli& appli) {
    const Palette palette = appli.palette;
    titre_page(palette.couleur(Role::TexteSecondaire), "D'où viennent les données ?", "");

    // Both start false each frame, so only a click in this frame sets them.
    bool dossier_demande = false;
    bool reception_demandee = false;
    const float largeur = largeur_colonne();
    carte_source({appli.cache_icones, "dossier_ouvrir", palette, "Depuis un dossier",
                  "Le dossier « Migration_… » créé sur le disque externe ou le NAS (migration ou sauvegarde avant "
                  "formatage).",
                  true, dossier_demande, reception_demandee},
                 largeur);
    espace(10);
    carte_source({appli.cache_icones, "reseau", palette, "Recevoir par le réseau",
                  "L'ancien PC envoie ses données directement à celui-ci, chiffrées. Ce PC affiche un code à 6 "
                  "chiffres.",
                  false, dossier_demande, reception_demandee},
                 largeur);
    espace(10);
    // A folder being read, or the one a reception goes to looked for (a share may
    // take its time): the page says so and stays usable.
    if (appli.controle && appli.controle->etape == Etape::PageSource)
        etiquette(texte_normal(appli.controle->texte, 14.0f).avec_couleur(palette.couleur(Role::TexteSecondaire)),
                  largeur);

    // The lambda runs later, once a folder has been chosen, and hands the chosen path to
    // lancer_ouverture_dossier.
    if (dossier_demande)
        appli.choisir_chemin({"Dossier Migration_… (celui qui contient manifest.json)", true, {}, {}, {}},
                             [](EtatAppli& a, fs::path dossier) { a.lancer_ouverture_dossier(std::move(dossier)); });
    if (reception_demandee) appli.preparer_reception();
}

void page_reception(EtatAppli& appli) {
    const Palette palette = appli.palette;
    titre_page(palette.couleur(Role::TexteSecondaire), "En attente de l'ancien PC…",
               "Sur l'ancien PC : « Ancien PC vers nouveau PC », étape Destination, « Directement au nouveau PC », "
               "choisir ce PC et entrer ce code :");
    // Without a reception record only the title is drawn.
    if (!appli.reception) return;
    const std::string code = appli.reception->etat->code_appairage();
    // Read through load(), since echecs is an atomic counter the reception side updates.
    const std::uint32_t mauvais_codes = appli.reception->etat->echecs.load();

    {
        const float largeur_carte = largeur_colonne();
        // 52 is the card's 26-pixel margin taken on both sides.
        const float largeur = largeur_carte - 52.0f;
        debut_carte(palette, palette.couleur(Role::FondCarte), Marges::egales(26.0f), largeur_carte);
        const float gauche = ImGui::GetCursorPosX();
        // Centres a text in the card's inner width; a text wider than that starts at the left edge
        // rather than at a negative offset.
        auto centree = [&](const TexteRiche& texte) {
            const float l = largeur_texte(texte);
            ImGui::SetCursorPosX(gauche + std::max((largeur - l) * 0.5f, 0.0f));
            etiquette(texte, largeur);
        };
        centree(TexteRiche{code_en_deux_groupes(code), Famille::Monospace, 64.0f, palette.couleur(Role::Accent)});
        espace(8);
        centree(texte_normal(remplir("Ce PC : {}   —   adresse IP : {}", {nom_ordinateur(), adresse_ip_locale()}),
                             14.0f));
        if (mauvais_codes > 0)
            centree(texte_normal(remplir("{} mauvais code(s) reçu(s). Au 5e, un nouveau code est affiché.",
                                         {std::to_string(mauvais_codes)}),
                                 14.0f)
                        .avec_couleur(palette.couleur(Role::Avertissement)));
        // Only Windows asks for the firewall as the port opens.
        if (!appli.sur_linux) {
            espace(6);
            centree(texte_normal("Si Windows demande l'autorisation du pare-feu, accepter pour les réseaux privés.",
                                 12.5f)
                        .avec_couleur(palette.couleur(Role::TexteDiscret)));
        }
        fin_carte();
    }
    espace(10);
    etiquette(texte_normal(remplir("Les données reçues seront enregistrées dans {}",
                                   {texte_chemin(appli.reception->dossier_reception)}),
                           12.5f)
                  .avec_couleur(palette.couleur(Role::TexteSecondaire)),
              largeur_colonne());
    espace(10);
    if (bouton_texte(palette, "Annuler", false).clique) {
        // The port is free at once; the threads notice the flag on their own and
        // nothing waits for them.
        Reception arretee = std::move(*appli.reception);
        appli.reception.reset();
        arretee.etat->arreter();
        appli.etape = Etape::PageSource;
    }
}

}  // namespace bv
