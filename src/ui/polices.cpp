#include "ui/polices.hpp"

#include <fontconfig/fontconfig.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

namespace bv {

namespace {

// Every size the pages ask for; any other size takes the closest.
constexpr float tailles_chargees[] = {11.0f, 12.0f, 13.5f, 14.0f, 15.0f, 16.0f, 17.0f, 20.0f, 26.0f};
constexpr float taille_monospace = 16.0f;

// Latin-1, Latin Extended-A, general punctuation (dashes, quotes, "…"), the
// euro sign, arrows and the check and cross marks.
const ImWchar plages_texte[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x203A, 0x20AC, 0x20AC,
                                0x2190, 0x2193, 0x2713, 0x2718, 0};
const ImWchar plages_symboles[] = {0x2190, 0x2193, 0x2713, 0x2718, 0};

struct Registre {
    std::map<float, ImFont*> proportionnelle;
    std::map<float, ImFont*> gras;
    ImFont* monospace = nullptr;
    // The reception page's 64-point pairing code: digits and space only.
    ImFont* monospace_code = nullptr;
};

Registre& registre() {
    static Registre r;
    return r;
}

bool lisible_en_entier(const std::filesystem::path& chemin) {
    std::ifstream entree(chemin, std::ios::binary);
    if (!entree) return false;
    char tampon[65536];
    std::size_t total = 0;
    while (entree.read(tampon, sizeof tampon) || entree.gcount() > 0) total += std::size_t(entree.gcount());
    return entree.eof() && total > 0;
}

// A font file of the system matching a fontconfig pattern ("sans-serif:bold",
// "monospace", ":charset=2714"), or none.
std::optional<std::filesystem::path> fichier_fontconfig(const char* motif) {
    if (!FcInit()) return std::nullopt;
    FcPattern* demande = FcNameParse(reinterpret_cast<const FcChar8*>(motif));
    if (!demande) return std::nullopt;
    FcConfigSubstitute(nullptr, demande, FcMatchPattern);
    FcDefaultSubstitute(demande);
    FcResult resultat = FcResultNoMatch;
    FcPattern* trouve = FcFontMatch(nullptr, demande, &resultat);
    std::optional<std::filesystem::path> chemin;
    FcChar8* fichier = nullptr;
    if (trouve && FcPatternGetString(trouve, FC_FILE, 0, &fichier) == FcResultMatch) {
        std::filesystem::path p(reinterpret_cast<const char*>(fichier));
        // Only TrueType and OpenType outlines can go into ImGui's atlas.
        const std::string ext = p.extension().string();
        if (ext == ".ttf" || ext == ".otf" || ext == ".TTF" || ext == ".OTF") chemin = p;
    }
    if (trouve) FcPatternDestroy(trouve);
    FcPatternDestroy(demande);
    return chemin;
}

ImFont* ajouter(const std::filesystem::path& fichier, float taille, float echelle, const ImWchar* plages,
                bool fusion = false) {
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 1;
    config.PixelSnapH = false;
    config.MergeMode = fusion;
    ImGuiIO& io = ImGui::GetIO();
    ImFont* f = io.Fonts->AddFontFromFileTTF(fichier.c_str(), taille * echelle, &config, plages);
    return f;
}

ImFont* plus_proche(const std::map<float, ImFont*>& polices, float taille) {
    ImFont* meilleure = nullptr;
    float ecart = 1e9f;
    for (const auto& [t, f] : polices) {
        const float e = std::fabs(t - taille);
        if (e < ecart) ecart = e, meilleure = f;
    }
    return meilleure;
}

}  // namespace

const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& paires_polices_systeme() {
    static const std::vector<std::pair<std::filesystem::path, std::filesystem::path>> paires = {
        {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"},
        {"/usr/share/fonts/noto/NotoSans-Regular.ttf", "/usr/share/fonts/noto/NotoSans-Bold.ttf"},
        {"/usr/share/fonts/google-noto/NotoSans-Regular.ttf", "/usr/share/fonts/google-noto/NotoSans-Bold.ttf"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
        {"/usr/share/fonts/TTF/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf"},
    };
    return paires;
}

std::optional<std::pair<std::filesystem::path, std::filesystem::path>> choisir_paire_polices(
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& paires) {
    for (const auto& paire : paires)
        if (lisible_en_entier(paire.first) && lisible_en_entier(paire.second)) return paire;
    return std::nullopt;
}

void charger_polices(float pixels_par_point) {
    Registre& r = registre();
    r = Registre{};
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    const float echelle = pixels_par_point > 0 ? pixels_par_point : 1.0f;
    io.FontGlobalScale = 1.0f / echelle;

    auto paire = choisir_paire_polices(paires_polices_systeme());
    if (!paire) {
        // Not in the usual folders: ask fontconfig for a sans-serif pair.
        auto regulier = fichier_fontconfig("sans-serif:weight=regular");
        auto gras = fichier_fontconfig("sans-serif:bold");
        if (regulier && gras && lisible_en_entier(*regulier) && lisible_en_entier(*gras)) paire = {*regulier, *gras};
    }
    // The check and cross marks are missing from some sans-serif fonts: they
    // come from whichever system font has them.
    std::optional<std::filesystem::path> symboles = fichier_fontconfig(":charset=2714 2718");
    if (symboles && !lisible_en_entier(*symboles)) symboles.reset();

    if (paire) {
        for (float t : tailles_chargees) {
            r.proportionnelle[t] = ajouter(paire->first, t, echelle, plages_texte);
            if (symboles) ajouter(*symboles, t, echelle, plages_symboles, true);
        }
        for (float t : tailles_chargees) {
            r.gras[t] = ajouter(paire->second, t, echelle, plages_texte);
            if (symboles) ajouter(*symboles, t, echelle, plages_symboles, true);
        }
        if (auto mono = fichier_fontconfig("monospace"); mono && lisible_en_entier(*mono)) {
            r.monospace = ajouter(*mono, taille_monospace, echelle, plages_texte);
            static const ImWchar chiffres[] = {0x0020, 0x0020, 0x0030, 0x0039, 0};
            r.monospace_code = ajouter(*mono, 64.0f, echelle, chiffres);
        }
        io.FontDefault = r.proportionnelle[14.0f];
    } else {
        ImFont* defaut = io.Fonts->AddFontDefault();
        r.proportionnelle[13.0f] = defaut;
        r.gras[13.0f] = defaut;
    }
    if (!r.monospace) r.monospace = plus_proche(r.proportionnelle, taille_monospace);
    io.Fonts->Build();
}

ImFont* police(Famille famille, float taille) {
    const Registre& r = registre();
    switch (famille) {
        case Famille::Gras: return plus_proche(r.gras, taille);
        case Famille::Monospace: return taille >= 40.0f && r.monospace_code ? r.monospace_code : r.monospace;
        case Famille::Proportionnelle: break;
    }
    return plus_proche(r.proportionnelle, taille);
}

void pousser_police(Famille famille, float taille) {
    ImFont* f = police(famille, taille);
    ImGui::PushFont(f ? f : ImGui::GetFont());
}

}  // namespace bv
