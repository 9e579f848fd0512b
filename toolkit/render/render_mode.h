#pragma once
// How Expose events are served (xrenderer.h): a full repaint (immediate), a copy of the exposed
// part of the back buffer (dirty) or of all of it (retained). No display needed.
enum RenderMode { render_immediate = 0, render_dirty = 1, render_retained = 2 };

// Maps a mode name to its value; unknown names give retained.
RenderMode render_mode_from_name(const char* name);
// The mode SLATEUI_RENDER_MODE names, retained without it.
RenderMode render_mode_from_environment();
