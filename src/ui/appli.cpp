#include "ui/appli.hpp"

#include <cstdlib>

#include "capture/profils.hpp"
#include "commun/chemins.hpp"
#include "commun/configuration.hpp"
#include "commun/texte.hpp"
#include "ui/donnees.hpp"
#include "ui/images.hpp"
#include "ui/pages.hpp"
#include "ui/polices.hpp"

namespace bv {

std::optional<std::string> variable_texte(const char* nom) {
    const char* valeur = std::getenv(nom);
    if (!valeur || !utf8_valide(valeur)) return std::nullopt;
    return std::string(valeur);
}

namespace {

}  // namespace

EtatAppli::~EtatAppli() { effacer_exports(); }

bool EtatAppli::code_verifie(std::string_view code, std::string_view temoin) {
    if (!derniere_verification || derniere_verification->code != code || derniere_verification->temoin != temoin)
        derniere_verification = VerificationCode{std::string(code), std::string(temoin), verifier_code(code, temoin)};
    return derniere_verification->correct;
}

PoigneeTexture texture_png(ContexteDessin& contexte, std::string nom, std::span<const unsigned char> png) {
    std::optional<ImageRgba> image = decoder_png(png);
    if (!image) image = ImageRgba{1, 1, {0, 0, 0, 0}};
    return contexte.televerser(std::move(nom), *image);
}

ChoixTheme theme_au_demarrage() {
    if (auto theme = variable_texte("QMX_THEME")) return *theme == "sombre" ? ChoixTheme::Sombre : ChoixTheme::Clair;
    const std::string enregistre = theme_enregistre(charger_interface());
    if (enregistre == "sombre") return ChoixTheme::Sombre;
    if (enregistre == "clair") return ChoixTheme::Clair;
    return ChoixTheme::Auto;
}

std::unique_ptr<EtatAppli> creer_appli(ContexteDessin& contexte) {
    auto appli = std::make_unique<EtatAppli>();
    appli->cache_icones.contexte = &contexte;

    charger_polices(contexte.pixels_par_point());

    for (const auto& profil : lister_profils()) appli->profils_source.push_back(texte_chemin(profil));
    appli->dossier_profil =
        appli->profils_source.empty() ? texte_chemin(dossier_maison()) : appli->profils_source.front();

    appli->theme_choisi = theme_au_demarrage();

    appli->icone_appli = texture_png(contexte, "icone", octets_de(donnees::icone_png));
    appli->logo = texture_png(contexte, "logo", octets_de(donnees::logo_png));

    appli->code_protection = generer_code();
    appli->sur_linux = !variable_texte("QMX_WINDOWS").has_value();

    appliquer_page_depart(*appli);
    return appli;
}

}  // namespace bv
