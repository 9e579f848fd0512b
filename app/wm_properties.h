#pragma once
// What window managers, docks and window lists read about the window: where the program put
// it, what it is called, which program and machine it belongs to, and its icon.
#include "toolkit/render/scale.h"

#include <X11/Xlib.h>

#include <vector>

constexpr const char* wm_instance_name = "ifpulse";
constexpr const char* wm_class_name = "Ifpulse"; // the desktop file's StartupWMClass
constexpr const char* wm_icon_name = "ifpulse";

// _NET_WM_ICON's data: for each window icon size its width, height and then its 0xAARRGGBB
// pixels, top row first; one long per value, as Xlib passes format-32 properties.
// The sizes are icon_window_sizes at the display's scale (in quarters, scale.h).
std::vector<long> net_wm_icon_data(int quarters = scale_one);

// WM_NORMAL_HINTS: the position and size the program chose (PPosition, PSize), so a window
// manager places the window's frame there (NorthWest gravity) instead of where it likes, and
// the smallest size at which the window's contents are whole (PMinSize).
void set_wm_placement(Display* display, Window window, int x, int y, int width, int height,
                      int min_width, int min_height);
// WM_HINTS: the input hint, with the urgency hint while the program asks for attention.
void set_wm_hints(Display* display, Window window, bool urgent);
// Asks for the user's attention (the urgency hint and the window manager's demands-attention
// state) or withdraws the request.
void ask_for_attention(Display* display, Window window, bool asking);
// The atoms of the window manager's close request: a WM_PROTOCOLS message naming
// WM_DELETE_WINDOW.
struct CloseRequestAtoms {
    Atom protocols = 0;
    Atom delete_window = 0;
};

// Class, client machine and pid, command, icon name, UTF-8 names, input hint, icon and the
// WM_DELETE_WINDOW protocol, whose atoms it answers. The new atoms are interned together: one
// round trip.
CloseRequestAtoms set_wm_identity(Display* display, Window window, const char* title, int argc,
                                  char** argv, int scale_quarters);
// Whether the message is the window manager's close request: type WM_PROTOCOLS, 32-bit data
// whose first word is WM_DELETE_WINDOW. Any client can send a window any message.
bool is_close_request(const XClientMessageEvent& message, const CloseRequestAtoms& atoms);
