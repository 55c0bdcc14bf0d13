#include "kit/navigateur.hpp"

#include "kit/dossier_essai.hpp"

namespace bv::essai {

namespace {

std::string entre_apostrophes(const std::filesystem::path& chemin) {
    std::string sortie = "'";
    for (const char c : chemin.string()) {
        if (c == '\'') sortie += "'\\''";
        else sortie.push_back(c);
    }
    return sortie + "'";
}

}  // namespace

bool imprimer_pdf(const std::filesystem::path& html, const std::filesystem::path& pdf) {
    DossierEssai profil("bv-chromium");
    // Without the networking switches the browser keeps trying to reach outside;
    // a browser that hangs fails the test instead of holding the suite.
    // Its own home too: nothing of the caller's folders is written.
    const std::string commande =
        prefixe_session(profil.chemin()) + "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync --no-pdf-header-footer "
        "--user-data-dir=" + entre_apostrophes(profil.chemin()) + " --print-to-pdf=" + entre_apostrophes(pdf) +
        " " + entre_apostrophes("file://" + std::filesystem::absolute(html).string()) + " >/dev/null 2>&1";
    int code = 0;
    sortie_de(commande, &code);
    std::error_code ec;
    return code == 0 && std::filesystem::file_size(pdf, ec) > 0 && !ec;
}

std::string infos_pdf(const std::filesystem::path& pdf) { return sortie_de("pdfinfo " + entre_apostrophes(pdf)); }

std::string texte_pdf(const std::filesystem::path& pdf) {
    return sortie_de("pdftotext " + entre_apostrophes(pdf) + " -");
}

std::string erreurs_html(const std::filesystem::path& html) {
    return sortie_de("/usr/bin/python3 -c 'import sys, html5lib\n"
                     "p = html5lib.HTMLParser(strict=True)\n"
                     "try:\n"
                     "    p.parse(open(sys.argv[1], \"rb\"))\n"
                     "except Exception as e:\n"
                     "    print(repr(e), p.errors[:3])\n' " +
                     entre_apostrophes(html) + " 2>&1");
}

}  // namespace bv::essai
