/*
 * Publishes the window's properties to the X server and builds or recognises the client messages
 * exchanged with the window manager. Small helpers in the unnamed namespace wrap XChangeProperty
 * for text and number lists, and set_wm_identity calls them with atoms it has interned in one
 * batch. It returns the two close-request atoms, which the caller keeps and hands to
 * is_close_request for incoming messages. Nothing is stored here between calls.
 */
#include "app/wm_properties.h"

#include "app/icon.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <climits>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// Each value indexes both net_atom_names and the atoms array filled from it, so a new entry must
// take the same position in the enum and in the name table, ahead of net_atom_count.
enum NetAtom {
    net_wm_pid,
    net_wm_name,
    net_wm_icon_name,
    net_wm_icon,
    utf8_string,
    wm_protocols,
    wm_delete_window,
    net_atom_count
};
const char* const net_atom_names[net_atom_count] = {
    "_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_WM_ICON",
    "UTF8_STRING", "WM_PROTOCOLS", "WM_DELETE_WINDOW"};

struct XFreeDeleter {
    void operator()(void* p) const { XFree(p); }
};

// Format 8 counts bytes; strlen leaves the terminating NUL out of the property.
void set_utf8(Display* display, Window window, Atom property, Atom utf8, const char* text) {
    XChangeProperty(display, window, property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text),
                    static_cast<int>(std::strlen(text)));
}

// With format 32 Xlib reads an array of C longs, even where a long has 64 bits, and the length
// counts items, not bytes. A vector of 32-bit integers would be misread here.
void set_cardinals(Display* display, Window window, Atom property, const std::vector<long>& data) {
    XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
}

// WM_CLIENT_MACHINE, and _NET_WM_PID, which means nothing without it.
void set_owner(Display* display, Window window, Atom pid_atom) {
    // The zeroed buffer and the length one short of it keep the name terminated even if
    // gethostname truncates it.
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return;
    char* list[] = {host};
    XTextProperty text{};
    if (!XStringListToTextProperty(list, 1, &text)) return;
    std::unique_ptr<unsigned char, XFreeDeleter> owned(text.value);
    XSetWMClientMachine(display, window, &text);
    // Reached only once the machine name is set; the earlier returns leave both properties
    // unwritten.
    set_cardinals(display, window, pid_atom, {static_cast<long>(getpid())});
}

} // namespace

std::vector<long> net_wm_icon_data(int quarters) {
    std::vector<long> data;
    for (int design : icon_window_sizes) {
        const int size = scaled(design, quarters);
        IconImage image = render_icon(size);
        data.push_back(size);
        data.push_back(size);
        // A 16 by 16 image adds 2 + 256 = 258 longs; the next size follows directly, found by a
        // reader from the width and height.
        data.insert(data.end(), image.argb.begin(), image.argb.end());
    }
    return data;
}

void set_wm_placement(Display* display, Window window, int x, int y, int width, int height,
                      int min_width, int min_height) {
    XSizeHints hints{};
    hints.flags = PPosition | PSize | PMinSize;
    hints.min_width = min_width;
    hints.min_height = min_height;
    hints.x = x; // the obsolete fields, for window managers that still read them
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display, window, &hints);
}

void set_wm_hints(Display* display, Window window, bool urgent) {
    XWMHints wm_hints{};
    // XSetWMHints replaces the whole property, so the input hint is set again on each change of
    // urgency; otherwise it would be lost.
    wm_hints.flags = InputHint | (urgent ? XUrgencyHint : 0);
    wm_hints.input = True; // the entry takes keys: the window manager may give it the focus
    XSetWMHints(display, window, &wm_hints);
}

void ask_for_attention(Display* display, Window window, bool asking) {
    set_wm_hints(display, window, asking);
    constexpr long remove = 0, add = 1, from_application = 1;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = asking ? add : remove;
    // The second word names the state to change; the third stays zero from the initialisation,
    // meaning no second state.
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_DEMANDS_ATTENTION", False));
    event.xclient.data.l[3] = from_application;
    // The window manager keeps _NET_WM_STATE of a mapped window; it is asked at the root.
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Xlib buffers requests; the flush sends the message now rather than at some later Xlib call.
    XFlush(display);
}

CloseRequestAtoms set_wm_identity(Display* display, Window window, const char* title, int argc,
                                  char** argv, int scale_quarters) {
    Atom atoms[net_atom_count];
    // False creates atoms that don't exist yet instead of answering None for them.
    XInternAtoms(display, const_cast<char**>(net_atom_names), net_atom_count, False, atoms);

    XClassHint class_hint{const_cast<char*>(wm_instance_name), const_cast<char*>(wm_class_name)};
    XSetClassHint(display, window, &class_hint);
    set_owner(display, window, atoms[net_wm_pid]);
    XSetCommand(display, window, argv, argc);
    XSetIconName(display, window, wm_icon_name);
    set_utf8(display, window, atoms[net_wm_name], atoms[utf8_string], title);
    set_utf8(display, window, atoms[net_wm_icon_name], atoms[utf8_string], wm_icon_name);
    set_wm_hints(display, window, false);
    set_cardinals(display, window, atoms[net_wm_icon], net_wm_icon_data(scale_quarters));
    // XSetWMProtocols would intern WM_PROTOCOLS on its own: another round trip.
    XChangeProperty(display, window, atoms[wm_protocols], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atoms[wm_delete_window]), 1);
    return CloseRequestAtoms{atoms[wm_protocols], atoms[wm_delete_window]};
}

bool is_close_request(const XClientMessageEvent& message, const CloseRequestAtoms& atoms) {
    // The format is checked before the data is read as longs, since the data is a union of 8, 16
    // and 32-bit views.
    return message.message_type == atoms.protocols && message.format == 32 &&
           static_cast<Atom>(message.data.l[0]) == atoms.delete_window;
}
