/*
 * Checks that `texte_errno` gives French text for common error numbers and a numbered fallback for
 * unknown ones. It also checks that the text never equals the system's own message for any number
 * from 1 to 139.
 */
#include "commun/systeme.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace bv {
namespace {

TEST(TexteErrno, EnFrancaisPourChaqueNumero) {
    // 9999 has no French entry, so it gets the fallback text that carries the number itself.
    const std::pair<int, const char*> cas[] = {
        {ENOENT, "Aucun fichier ou dossier de ce nom"},
        {EACCES, "Permission refusée"},
        {ENOSPC, "Plus d'espace libre sur le disque"},
        {ENOTDIR, "N'est pas un dossier"},
        {ECONNREFUSED, "Connexion refusée"},
        {ETIMEDOUT, "Délai de connexion dépassé"},
        {9999, "erreur système 9999"},
    };
    for (const auto& [numero, texte] : cas) EXPECT_EQ(texte_errno(numero), texte) << numero;
    // Whatever the number, the person never reads the system's English text.
    for (int numero = 1; numero < 140; ++numero)
        EXPECT_NE(texte_errno(numero), std::system_category().message(numero)) << numero;
}

}  // namespace
}  // namespace bv
