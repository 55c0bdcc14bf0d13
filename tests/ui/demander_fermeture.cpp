// Asks the X window of the given title to close, as the close button of a
// window manager does: a WM_DELETE_WINDOW message. Exit status 0 once sent, 1
// when the display or the window cannot be found.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <string>

namespace {

Window trouver(Display* affichage, Window w, const std::string& titre) {
    char* nom = nullptr;
    if (XFetchName(affichage, w, &nom) && nom) {
        const bool egal = titre == nom;
        XFree(nom);
        if (egal) return w;
    }
    Window racine = 0, parent = 0;
    Window* enfants = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(affichage, w, &racine, &parent, &enfants, &n)) return 0;
    Window trouvee = 0;
    for (unsigned int i = 0; i < n && !trouvee; ++i) trouvee = trouver(affichage, enfants[i], titre);
    if (enfants) XFree(enfants);
    return trouvee;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    Display* affichage = XOpenDisplay(nullptr);
    if (!affichage) return 1;
    const Window fenetre = trouver(affichage, DefaultRootWindow(affichage), argv[1]);
    if (!fenetre) return 1;
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = fenetre;
    e.xclient.message_type = XInternAtom(affichage, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(affichage, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(affichage, fenetre, False, NoEventMask, &e);
    XSync(affichage, False);
    XCloseDisplay(affichage);
    return 0;
}
