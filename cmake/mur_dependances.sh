#!/bin/sh
# Runs the compilation given, then keeps what the compiler wrote as the object's
# dependencies (-MF) beside the object (-o), as "<object>.inclusions": Ninja
# reads the compiler's file and removes it, and the wall's check reads the copy.
"$@" || exit $?
objet=
dependances=
suivant=
for argument; do
    case $suivant in
        -o) objet=$argument ;;
        -MF) dependances=$argument ;;
    esac
    suivant=$argument
done
if [ -n "$objet" ] && [ -n "$dependances" ]; then
    cp "$dependances" "$objet.inclusions.tmp" && mv -f "$objet.inclusions.tmp" "$objet.inclusions"
fi
