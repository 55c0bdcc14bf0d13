"""A desktop portal's file chooser for the tests, on the session bus it is given:
OpenFile writes its title and options as JSON into <trace>, then answers with
the address <reponse>, as a portal does once the user has chosen.

    portail_faux.py <trace> <reponse>
"""
import json
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
BUS = dbus.SessionBus()
TRACE, REPONSE = sys.argv[1], sys.argv[2]


class Portail(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="expediteur")
    def OpenFile(self, parent, titre, options, expediteur):
        chemin = "/org/freedesktop/portal/desktop/request/%s/%s" % (
            expediteur[1:].replace(".", "_"), options.get("handle_token", "t"))
        filtres = [[str(nom), [[int(genre), str(motif)] for genre, motif in motifs]]
                   for nom, motifs in options.get("filters", [])]
        dossier = bytes(options.get("current_folder", b"")).rstrip(b"\0").decode()
        with open(TRACE, "w") as f:
            json.dump({"titre": str(titre), "filtres": filtres, "dossier": dossier}, f)

        def repondre():
            signal = dbus.lowlevel.SignalMessage(chemin, "org.freedesktop.portal.Request", "Response")
            signal.append(dbus.UInt32(0), dbus.Dictionary({"uris": dbus.Array([REPONSE], signature="s")},
                                                          signature="sv"))
            BUS.send_message(signal)
            return False

        GLib.idle_add(repondre)
        return dbus.ObjectPath(chemin)


NOM = dbus.service.BusName("org.freedesktop.portal.Desktop", BUS)
Portail(BUS, "/org/freedesktop/portal/desktop")
GLib.MainLoop().run()
