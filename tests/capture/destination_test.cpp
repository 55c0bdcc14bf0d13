/*
 * Tests DestinationDossier, the folder destination: it stores a file from a LecteurSource while
 * hashing it with BLAKE3 and sets the file's modification time. It adds the bytes written to
 * Progression::fait and leaves no ".qmxpart" temporary behind, whether the store succeeds, fails
 * or is cancelled. Two local readers serve a text in blocks: one fails after a chosen count of
 * reads, the other raises the cancel flag at a chosen block. hash_de folds either outcome of a
 * send into one string, so every case is checked with a single EXPECT_EQ. Error texts,
 * empreinte_existante, ecrire_contenu, terminer and the text form of ErreurTransfert are covered
 * as well.
 */
#include "capture/destination.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "commun/chemins.hpp"
#include "kit/dossier_essai.hpp"
#include "modele/empreinte.hpp"
#include "modele/hachage_blocs.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::lire_fichier;

// Serves a text in blocks, then fails after `blocs_avant_echec` blocks when asked to.
class LecteurTexte final : public LecteurSource {
public:
    // The default of -1 never fails; with 5, five reads succeed and the sixth and every later one
    // return the I/O error.
    explicit LecteurTexte(std::string texte, int blocs_avant_echec = -1)
        : texte_(std::move(texte)), restants_(blocs_avant_echec) {}
    Resultat<std::size_t> lire(char* tampon, std::size_t taille) override {
        if (restants_ == 0) return echec("Erreur d'entrée/sortie");
        if (restants_ > 0) --restants_;
        // Once the whole text has been served, n is 0, which is how the caller sees the end of the
        // source.
        const std::size_t n = std::min(taille, texte_.size() - position_);
        std::copy_n(texte_.data() + position_, n, tampon);
        position_ += n;
        return n;
    }

private:
    std::string texte_;
    std::size_t position_ = 0;
    // Reads still allowed before failing; negative means without limit, and it is never
    // decremented below zero.
    int restants_;
};

// Raises the cancel flag as it serves block number `bloc` (1 = the first).
class LecteurAnnulant final : public LecteurSource {
public:
    LecteurAnnulant(std::string texte, Progression& p, int bloc) : texte_(std::move(texte)), p_(p), bloc_(bloc) {}
    Resultat<std::size_t> lire(char* tampon, std::size_t taille) override {
        // With bloc 3 the count goes 2, 1, 0, so the flag goes up during the third call; that
        // block is still served, but the test expects fait to stop at two blocks.
        if (--bloc_ == 0) p_.annuler = true;
        return texte_.lire(tampon, taille);
    }

private:
    LecteurTexte texte_;
    Progression& p_;
    int bloc_;
};

// A hash on success, otherwise "erreur : " followed by the error's text form, so success and
// failure compare as one string.
std::string hash_de(const ResultatEnvoi& r) {
    if (const auto* h = std::get_if<std::string>(&r)) return *h;
    return "erreur : " + texte_erreur_transfert(std::get<ErreurTransfert>(r));
}

TEST(DestinationDossier, EcritHacheEtDateLeFichierSansLaisserDeTemporaire) {
    DossierEssai d;
    DestinationDossier dest(d.chemin());
    Progression p;
    // Three whole blocks and 17 bytes, so the last block is partial.
    const std::string contenu(3 * taille_bloc + 17, 'x');
    LecteurTexte source(contenu);
    // The relative path holds an accented name, a space and folders that do not exist yet.
    const auto r = dest.envoyer_fichier("fichiers/Documents/é t/a.txt", source, 1700000000.5, contenu.size(), p);
    EXPECT_EQ(hash_de(r), blake3_hex(contenu));
    EXPECT_EQ(lire_fichier(d / "fichiers/Documents/é t/a.txt"), contenu);
    EXPECT_DOUBLE_EQ(taille_et_date_modif(d / "fichiers/Documents/é t/a.txt").second, 1700000000.5);
    // The temporary is the target name with ".qmxpart" appended.
    EXPECT_FALSE(fs::exists(d / "fichiers/Documents/é t/a.txt.qmxpart"));
    EXPECT_EQ(p.fait.load(), contenu.size());

    LecteurTexte vide("");
    EXPECT_EQ(hash_de(dest.envoyer_fichier("vide", vide, 0, 0, p)), blake3_hex(""));
    // An empty file adds nothing to fait but still exists with the hash of empty input.
    EXPECT_EQ(p.fait.load(), contenu.size());
    EXPECT_TRUE(fs::exists(d / "vide"));
}

TEST(DestinationDossier, ToutesLesTaillesAutourDesBlocsEtDuHachageEnParallele) {
    DossierEssai d;
    DestinationDossier dest(d.chemin());
    const std::uint64_t seuil = HachageBlocs::seuil_parallele;
    // Sizes just below, at and above one block and the parallel hashing threshold, plus one
    // spanning several blocks with a tail.
    for (const std::uint64_t taille : {std::uint64_t{1}, std::uint64_t{taille_bloc - 1}, std::uint64_t{taille_bloc},
                                       seuil - 1, seuil, 9 * taille_bloc + 5}) {
        std::string contenu(taille, '\0');
        // A varying byte pattern, so a block written or hashed out of order changes the result.
        for (std::size_t i = 0; i < contenu.size(); ++i) contenu[i] = static_cast<char>((i * 31 + i / 4096) & 0xFF);
        Progression p;
        LecteurTexte source(contenu);
        EXPECT_EQ(hash_de(dest.envoyer_fichier("t.bin", source, 0, taille, p)), blake3_hex(contenu)) << taille;
        EXPECT_EQ(lire_fichier(d / "t.bin"), contenu) << taille;
        EXPECT_EQ(p.fait.load(), taille);
    }
    // The size given is only a hint: a file that grew since it was measured is read whole.
    const std::string grandi(6 * taille_bloc, 'g');
    Progression p;
    LecteurTexte source(grandi);
    // Only 10 bytes are announced but six blocks are served; the hash covers all of them.
    EXPECT_EQ(hash_de(dest.envoyer_fichier("t.bin", source, 0, 10, p)), blake3_hex(grandi));
}

TEST(DestinationDossier, SourceDefaillanteOuAnnulationPendantUnGrosFichier) {
    DossierEssai d;
    DestinationDossier dest(d.chemin());
    const std::uint64_t taille = 9 * taille_bloc;
    {
        Progression p;
        // Five reads succeed, so exactly five blocks are counted before the error.
        LecteurTexte source(std::string(taille, 'y'), 5);
        EXPECT_EQ(hash_de(dest.envoyer_fichier("gros.bin", source, 0, taille, p)),
                  "erreur : Source(\"Erreur d'entrée/sortie\")");
        EXPECT_EQ(p.fait.load(), 5 * taille_bloc);
    }
    {
        Progression p;
        LecteurAnnulant source(std::string(taille, 'y'), p, 3);
        EXPECT_EQ(hash_de(dest.envoyer_fichier("gros.bin", source, 0, taille, p)), "erreur : Annule");
        EXPECT_EQ(p.fait.load(), 2 * taille_bloc);
    }
    // Neither failure leaves the target or its temporary.
    EXPECT_FALSE(fs::exists(d / "gros.bin"));
    EXPECT_FALSE(fs::exists(d / "gros.bin.qmxpart"));
}

TEST(DestinationDossier, AnnulationEtSourceDefaillanteNeLaissentRien) {
    DossierEssai d;
    DestinationDossier dest(d.chemin());
    // An existing file must survive a failed or cancelled replacement.
    ecrire_fichier(d / "a.bin", "ancien");
    {
        Progression p;
        // The flag is already raised before the send, so it ends as Annule.
        p.annuler = true;
        LecteurTexte source("nouveau");
        const auto r = dest.envoyer_fichier("a.bin", source, 0, 7, p);
        ASSERT_TRUE(std::holds_alternative<ErreurTransfert>(r));
        EXPECT_EQ(texte_erreur_transfert(std::get<ErreurTransfert>(r)), "Annule");
    }
    {
        Progression p;
        // Fails on the third read, after two blocks have been counted.
        LecteurTexte source(std::string(3 * taille_bloc, 'y'), 2);
        const auto r = dest.envoyer_fichier("a.bin", source, 0, 3 * taille_bloc, p);
        EXPECT_EQ(hash_de(r), "erreur : Source(\"Erreur d'entrée/sortie\")");
        EXPECT_EQ(p.fait.load(), 2 * taille_bloc);
    }
    EXPECT_EQ(lire_fichier(d / "a.bin"), "ancien");
    EXPECT_FALSE(fs::exists(d / "a.bin.qmxpart"));
}

TEST(DestinationDossier, TextesDesEchecsDEcriture) {
    DossierEssai d;
    // A plain file stands where a folder would have to be created.
    ecrire_fichier(d / "bloque", "un fichier là où il faudrait un dossier");
    DestinationDossier dest(d.chemin());
    Progression p;
    LecteurTexte source("x");
    // The message names the full path of the folder that could not be made.
    EXPECT_EQ(hash_de(dest.envoyer_fichier("bloque/sous/a.txt", source, 0, 1, p)),
              "erreur : Fatale(\"Écriture impossible dans " + (d / "bloque/sous").string() + " : N'est pas un dossier\")");
    // What stands under a name once used for temporary files is no obstacle; a
    // folder where the file goes is.
    fs::create_directories(d / "dossier.txt.qmxpart");
    // A folder at the temporary name does not stop the store.
    EXPECT_EQ(hash_de(dest.envoyer_fichier("dossier.txt", source, 0, 1, p)), blake3_hex("x"));
    fs::create_directories(d / "dossier/plein/sous");
    LecteurTexte autre("x");
    // The target itself being a folder is fatal, and the message gives the relative path.
    EXPECT_EQ(hash_de(dest.envoyer_fichier("dossier/plein", autre, 0, 1, p)),
              "erreur : Fatale(\"dossier/plein : Est un dossier\")");
    // ecrire_contenu reports only the system's text, without a path.
    EXPECT_EQ(dest.ecrire_contenu("bloque/x.json", "{}").erreur(), "N'est pas un dossier");
}

TEST(DestinationDossier, EmpreinteExistanteSelonTailleEtDate) {
    DossierEssai d;
    DestinationDossier dest(d.chemin());
    ecrire_fichier(d / "f/a.txt", "contenu");
    fixer_date_modif(d / "f/a.txt", 1000.0);
    // "contenu" is 7 bytes, stored at 1000.0; a date 1.5 s off either way still matches, 2.0 s off
    // does not, and a size of 8 never matches.
    const struct {
        std::uint64_t taille;
        double date;
        bool trouve;
    } cas[] = {{7, 1001.5, true}, {7, 998.5, true}, {7, 1002.0, false}, {8, 1000.0, false}};
    for (const auto& c : cas) {
        const auto h = dest.empreinte_existante("f/a.txt", c.taille, c.date);
        EXPECT_EQ(h.has_value(), c.trouve) << c.taille << " " << c.date;
        if (h) {
            EXPECT_EQ(*h, blake3_hex("contenu"));
        }
    }
    // No file at the path gives no hash.
    EXPECT_FALSE(dest.empreinte_existante("absent", 0, 0).has_value());
}

TEST(DestinationDossier, EcrireContenuRemplaceEtTerminerRendUneListeVide) {
    DossierEssai d;
    // The root folder "nouveau" does not exist yet; the first write creates it.
    DestinationDossier dest(d.chemin() / "nouveau");
    ASSERT_TRUE(dest.ecrire_contenu("reglages/x.json", "[1]").ok());
    // The second write replaces the first content.
    ASSERT_TRUE(dest.ecrire_contenu("reglages/x.json", "[]").ok());
    EXPECT_EQ(lire_fichier(d / "nouveau/reglages/x.json"), "[]");
    EXPECT_FALSE(fs::exists(d / "nouveau/reglages/x.json.qmxpart"));
    const auto fin = dest.terminer();
    ASSERT_TRUE(fin.ok());
    // A folder destination reports an empty list when finished.
    EXPECT_TRUE(fin->empty());
}

TEST(ErreurTransfert, FormeTexte) {
    // Quotes and the newline are escaped inside the quoted text; a backslash is doubled.
    EXPECT_EQ(texte_erreur_transfert(ErreurTransfert::fatale("disque \"plein\"\n")),
              "Fatale(\"disque \\\"plein\\\"\\n\")");
    EXPECT_EQ(texte_erreur_transfert(ErreurTransfert::source("C:\\x")), "Source(\"C:\\\\x\")");
    EXPECT_EQ(texte_erreur_transfert(ErreurTransfert::annule()), "Annule");
}

}  // namespace
}  // namespace bv
