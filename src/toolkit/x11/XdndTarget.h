#pragma once

// The frame's window as the target of XDND, the X11 drag-and-drop protocol. It takes text (UTF-8
// or Latin-1) and file lists (`text/uri-list`) as the Windows drop target takes text and file
// lists: during the drag it answers copy (Control held) or move, and on the drop it fetches the
// data through the XdndSelection and hands it to the frame, which offers it to the views under
// the pointer. Dropped symbolic links are resolved to their targets first. The frame reads its
// window's events and passes on the client messages and selection notices.

#include "Geometry.h"

#include <X11/Xlib.h>

#include <array>
#include <string>

class EditorFrame;

class XdndTarget {
public:
    // Marks `window` as a drop target; the frame is not owned.
    XdndTarget(Display* display, ::Window window, EditorFrame* frame);
    // Takes the mark away again.
    ~XdndTarget();
    XdndTarget(const XdndTarget&) = delete;
    XdndTarget& operator=(const XdndTarget&) = delete;

    void clientMessage(const XClientMessageEvent& message);
    void selectionNotify(const XSelectionEvent& notice);

    // The kinds of data taken, best first; Unusable for anything else.
    enum class Offer { Utf8Text, Latin1Text, Files, Unusable };

private:
    void enter(const XClientMessageEvent& message);
    void position(const XClientMessageEvent& message);
    void drop(const XClientMessageEvent& message);
    void deliver(const std::string& data);
    void finish(bool performed);
    void endDrag();
    // Sends the source a message whose data, after this window, are `data`.
    void send(const char* type, const std::array<long, 4>& data);
    Atom atom(const char* name) const;

    Display* display;
    ::Window window;
    EditorFrame* frame;
    ::Window source{0};  // the window the current drag comes from; 0 without one
    Atom offeredType{0}; // the type the drop will ask for
    Offer offer{Offer::Unusable};
    Atom answeredAction{0};   // the action the last status answered; 0 for none
    Point where{0, 0};        // the pointer in the window, as the last position told it
    bool awaitingData{false}; // the drop asked the source for its data
};
