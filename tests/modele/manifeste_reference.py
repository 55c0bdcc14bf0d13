"""The reference text of the sample manifest and control table of
manifeste_test.cpp, as Python's json module writes them.

    manifeste_reference.py manifeste|controle   -> text on stdout
"""
import json
import sys

ELEMENTS = [
    {
        "id": "fichiers.Documents",
        "cat": "Fichiers personnels",
        "nom": "Documents « été »",
        "fichiers": 1204,
        "taille": 5368709120,
        "note": "Guillemets \" et barre \\ et contrôle \x01\x1f\t\n\r\b\f\x7f fin",
        "origine": None,
        "registre": [["HKCU\\Software\\Écrivain", "registre/ecrivain.reg"]],
        "prefixes": ["fichiers/Documents"],
    },
    {
        "id": "autre.0a1b2c3d4e",
        "cat": "Autres dossiers",
        "nom": "Photos 😀",
        "fichiers": 0,
        "taille": 0,
        "note": "",
        "origine": "D:\\Photos",
        "registre": [],
        "prefixes": [],
    },
]

MANIFESTE = {
    "app": "Brenvik Vodezevur",
    "format": 2,
    "version": "3.0.0",
    "mode": "migration",
    "date": "2025-03-14T09:05:00",
    "pc": "PC-ATELIER",
    "profil": "C:\\Users\\Anaïs",
    "utilisateur": "Anaïs",
    "client": "Anaïs Tremblay",
    "tech": "Jérôme",
    "elements": ELEMENTS,
    "erreurs": ["Impossible de lire « a.txt » : accès refusé"],
    "nettoyage": 123456789,
    "temoin": None,
    "mots_de_passe": [],
    "vss": True,
    "en_ligne": ["C:\\Users\\Anaïs\\OneDrive\\nuage.docx"],
    "nb_en_ligne": 18446744073709551615,
}

CONTROLE = {
    "fichiers/Documents/été/a.txt": "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262",
    "fichiers/Documents/b\"\\\t.txt": "0" * 64,
    "navigateurs/chrome/Default/Bookmarks": "f" * 64,
}

# controle.json is ordered by the bytes of its keys.
CONTROLE = dict(sorted(CONTROLE.items(), key=lambda entree: entree[0].encode()))

valeur = MANIFESTE if sys.argv[1] == "manifeste" else CONTROLE
sys.stdout.write(json.dumps(valeur, indent=2, ensure_ascii=False))
