# Writes SORTIE, a C++ file holding the bytes of ENTREE as bv::donnees::SYMBOLE.
file(READ ${ENTREE} octets HEX)
string(LENGTH "${octets}" longueur)
math(EXPR taille "${longueur} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," octets "${octets}")
string(REGEX REPLACE "(('[^']*',){32})" "\\1\n" octets "${octets}")
file(WRITE ${SORTIE}.tmp
"#include <string_view>\n"
"namespace {\n"
"const char octets[] = {\n${octets}'\\0'};\n"
"}\n"
"namespace bv::donnees {\n"
"extern const std::string_view ${SYMBOLE};\n"
"const std::string_view ${SYMBOLE}(octets, ${taille});\n"
"}\n")
file(RENAME ${SORTIE}.tmp ${SORTIE})
