#pragma once

// A native plug-in library's editor shown on X11 in zubhost's own process: the library is
// opened and an instance made through its main, the program and parameter settings applied,
// and the editor opened in a top-level window of its size, whose X11 id is the parent window
// the editor gets. The host idles it on a timer; the gestures are played as real input
// through the XTest extension, and the window's picture is taken once they are done and the
// editor had its idles to show them. Every automation, begin-edit and end-edit request is
// reported as a line, as the Windows program reports it. Without a picture asked for, the
// editor stays until its window is closed.

#include "EditorPicture.h"
#include "EditorRequest.h"
#include "PluginRecord.h"

#include <ostream>
#include <string>

class NativeEditor {
public:
    static constexpr int IdleInterval = 30; // milliseconds between two editor idles
    static constexpr int SettlingIdles = 10;

    // Shows the editor on `display` (empty: the caller's DISPLAY) in a child process, so that a
    // plug-in that crashes or hangs takes only that process with it; `picture` is the path the
    // picture goes to, in the form EditorPicture::load reads, when the request asks for one.
    // The window must open and the picture be taken within twice the request's time limit.
    // Throws std::runtime_error saying what failed.
    static void show(const EditorRequest& request, const std::string& picture,
                     const std::string& display, std::ostream& report);
};
