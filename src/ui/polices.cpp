#include "ui/polices.hpp"

#include <fontconfig/fontconfig.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <span>

namespace bv {

namespace {

// Every size the pages ask for; any other size takes the closest. Headings
// and titles (17 and up) are always bold.
constexpr float tailles_normales[] = {11.0f, 12.0f, 13.5f, 14.0f, 15.0f, 16.0f};
constexpr float tailles_grasses[] = {11.0f, 12.0f, 13.5f, 14.0f, 15.0f, 16.0f, 17.0f, 20.0f, 26.0f};
// From this size up only the window's own words are drawn (titles, headings),
// never a name or a path: the French alphabet is all they need.
constexpr float taille_titres = 17.0f;
constexpr float taille_monospace = 16.0f;

// Latin-1, Latin Extended-A, general punctuation (dashes, quotes, "…"), the
// euro sign and arrows: any name or path a person may have.
const ImWchar plages_texte[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x203A, 0x20AC, 0x20AC, 0x2190, 0x2193, 0};
// ASCII, Latin-1's letters and signs, "œ", the dashes, the curly quotes, "…" and "€".
const ImWchar plages_titres[] = {0x0020, 0x007E, 0x00A0, 0x00FF, 0x0152, 0x0153, 0x2013, 0x2014, 0x2018, 0x2019,
                                 0x201C, 0x201D, 0x2026, 0x2026, 0x20AC, 0x20AC, 0};
// The arrows, the check and cross marks and the midline ellipsis of a browser's
// menu ("⋯"), missing from some sans-serif fonts: they come from whichever
// system font has them.
const ImWchar plages_symboles[] = {0x2190, 0x2193, 0x22EF, 0x22EF, 0x2713, 0x2718, 0};
// What a person may type into a code without meaning to (a full-width input
// mode, an Arabic keyboard): Arabic-Indic digits, and the full-width forms of
// ASCII. They come from whichever system font has them, so that a field shows
// what was typed.
const ImWchar plages_arabes[] = {0x0660, 0x0669, 0x06F0, 0x06F9, 0};
const ImWchar plages_pleine_chasse[] = {0xFF01, 0xFF5E, 0};
// The reception page's 64-point pairing code: digits and space only.
const ImWchar plages_chiffres[] = {0x0020, 0x0020, 0x0030, 0x0039, 0};

struct Registre {
    std::map<float, ImFont*> proportionnelle;
    std::map<float, ImFont*> gras;
    ImFont* monospace = nullptr;
    ImFont* monospace_code = nullptr;
};

Registre& registre() {
    static Registre r;
    return r;
}

struct ContenuPolice {
    std::unique_ptr<unsigned char[]> octets;
    std::size_t taille = 0;
};

// The whole content of a font file, read once for the run: the atlas makes
// every size from the same bytes without copying them, so they must outlive it.
const ContenuPolice* contenu_police(const std::filesystem::path& chemin) {
    static std::mutex verrou;
    static std::map<std::filesystem::path, std::optional<ContenuPolice>> lus;
    std::lock_guard garde(verrou);
    auto [place, nouveau] = lus.try_emplace(chemin);
    if (nouveau) {
        std::ifstream entree(chemin, std::ios::binary | std::ios::ate);
        const std::streamoff taille = entree ? std::streamoff(entree.tellg()) : 0;
        if (taille > 0 && entree.seekg(0)) {
            // Not zeroed first: every byte is read over.
            ContenuPolice contenu{std::make_unique_for_overwrite<unsigned char[]>(std::size_t(taille)),
                                  std::size_t(taille)};
            if (entree.read(reinterpret_cast<char*>(contenu.octets.get()), taille))
                place->second = std::move(contenu);
        }
    }
    return place->second ? &*place->second : nullptr;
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

ImFont* ajouter(const ContenuPolice& contenu, float taille, float echelle, const ImWchar* plages,
                bool fusion = false) {
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 1;
    config.PixelSnapH = false;
    config.MergeMode = fusion;
    // Handed over as owned, ImGui keeps the pointer instead of copying the whole
    // file for each size; marked as not owned right after, it never frees it.
    // It only ever reads the bytes.
    config.FontDataOwnedByAtlas = true;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImFont* police =
        atlas.AddFontFromMemoryTTF(contenu.octets.get(), int(contenu.taille), taille * echelle, &config, plages);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return police;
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
        if (contenu_police(paire.first) && contenu_police(paire.second)) return paire;
    return std::nullopt;
}

void charger_polices(float pixels_par_point) {
    Registre& r = registre();
    r = Registre{};
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    // As high as the glyphs need, not the next power of two.
    io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    const float echelle = pixels_par_point > 0 ? pixels_par_point : 1.0f;
    io.FontGlobalScale = 1.0f / echelle;

    auto paire = choisir_paire_polices(paires_polices_systeme());
    if (!paire) {
        // Not in the usual folders: ask fontconfig for a sans-serif pair.
        auto regulier = fichier_fontconfig("sans-serif:weight=regular");
        auto gras = fichier_fontconfig("sans-serif:bold");
        if (regulier && gras) paire = choisir_paire_polices({{*regulier, *gras}});
    }
    const ContenuPolice* symboles = nullptr;
    if (auto chemin = fichier_fontconfig(":charset=2714 2718 22ef")) symboles = contenu_police(*chemin);
    // Each set from the first font that has it, merged behind the font of the text.
    std::vector<std::pair<const ContenuPolice*, const ImWchar*>> saisies;
    for (const auto& [motif, plages] : {std::pair{":charset=661 669 6f1 6f9", plages_arabes},
                                        std::pair{":charset=ff11 ff21 ff41", plages_pleine_chasse}})
        if (auto chemin = fichier_fontconfig(motif))
            if (const auto* contenu = contenu_police(*chemin)) saisies.emplace_back(contenu, plages);
    const auto fusionner_saisies = [&](float taille) {
        for (const auto& [contenu, plages] : saisies) ajouter(*contenu, taille, echelle, plages, true);
    };

    if (paire) {
        const ContenuPolice& regulier = *contenu_police(paire->first);
        const ContenuPolice& gras = *contenu_police(paire->second);
        const auto charger = [&](std::map<float, ImFont*>& famille, const ContenuPolice& octets,
                                 std::span<const float> tailles) {
            for (float t : tailles) {
                famille[t] = ajouter(octets, t, echelle, t >= taille_titres ? plages_titres : plages_texte);
                if (symboles) ajouter(*symboles, t, echelle, plages_symboles, true);
                if (t < taille_titres) fusionner_saisies(t);
            }
        };
        charger(r.proportionnelle, regulier, tailles_normales);
        charger(r.gras, gras, tailles_grasses);
        if (auto chemin = fichier_fontconfig("monospace")) {
            if (const auto* mono = contenu_police(*chemin)) {
                r.monospace = ajouter(*mono, taille_monospace, echelle, plages_texte);
                fusionner_saisies(taille_monospace);
                r.monospace_code = ajouter(*mono, 64.0f, echelle, plages_chiffres);
            }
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
