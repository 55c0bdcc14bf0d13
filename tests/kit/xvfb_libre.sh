#!/bin/sh
# Usage: xvfb_libre.sh 'server arguments' command [argument...]
# Runs the command against an X server of its own, like `xvfb-run -a -s`, but the
# server takes a free display itself (-displayfd): tests that start servers side
# by side never end up on one another's display, as xvfb-run's guess of a free
# number sometimes does. The server listens on no network and stops with the
# command, whose status is returned.
# -noreset: by default an X server resets itself each time its last client
# leaves, and a client that connects during the reset is refused. The tests poll
# for the window with short-lived clients (xwininfo, xdotool) while the program
# is still starting, so the program's own first connection could land in such a
# reset and end with "x11,wayland not available", leaving nothing to wait for.
set -u
arguments_serveur=$1
shift
dossier=$(mktemp -d "${TMPDIR:-/tmp}/bv-xvfb.XXXXXX")
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp -noreset $arguments_serveur 3>"$dossier/numero" 2>"$dossier/erreurs" &
serveur=$!
trap 'kill $serveur 2>/dev/null; wait $serveur 2>/dev/null; rm -rf "$dossier"' EXIT
trap 'exit 143' INT TERM
# The number is written once the server accepts connections: a minute at most.
for _ in $(seq 600); do
    [ -s "$dossier/numero" ] && break
    kill -0 $serveur 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$dossier/numero" ]; then
    echo "Xvfb n'a pas démarré :" >&2
    cat "$dossier/erreurs" >&2
    exit 1
fi
DISPLAY=":$(cat "$dossier/numero")"
export DISPLAY
# Nothing of it is needed any more: gone now, even if this run is killed later.
rm -rf "$dossier"
unset XAUTHORITY
"$@"
