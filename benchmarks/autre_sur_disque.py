#!/usr/bin/env python3
# The manifest.json given, its first user folder made the only element: a folder
# of the old PC whose place is /mnt/donnees/Arbre (see sur_disque.sh).
import json
import sys

with open(sys.argv[1]) as f:
    m = json.load(f)
e = next(e for e in m["elements"] if e["id"].startswith("fichiers."))
e.update(id="autre.0000000001", cat="Autres", nom="Arbre", origine="/mnt/donnees/Arbre")
m["elements"] = [e]
with open(sys.argv[1], "w") as f:
    json.dump(m, f, indent=2)
