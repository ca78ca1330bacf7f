#include "XdndTarget.h"

#include "EditorFrame.h"
#include "Shortcut.h"
#include "X11ErrorTrap.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr long ProtocolVersion = 5;
// More than any text field or file list needs; a larger offer is refused rather than read.
constexpr long MaxDropBytes = 1 << 20;

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

XdndTarget::Offer classify(const std::string& name) {
    const std::string type = lowered(name);
    if (type == "text/plain;charset=utf-8" || name == "UTF8_STRING")
        return XdndTarget::Offer::Utf8Text;
    if (type == "text/plain" || type == "text/plain;charset=iso-8859-1" || name == "STRING")
        return XdndTarget::Offer::Latin1Text;
    if (type == "text/uri-list") return XdndTarget::Offer::Files;
    return XdndTarget::Offer::Unusable;
}

// The editor's texts are 8-bit, their upper half Latin-1: a character beyond it, or a byte that
// is no part of a well-formed character, becomes '?'.
std::string utf8ToLatin1(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int tail = lead < 0x80    ? 0
                         : lead >= 0xF0 ? 3
                         : lead >= 0xE0 ? 2
                         : lead >= 0xC0 ? 1
                                        : -1;
        std::size_t valid = 0;
        if (tail >= 0)
            while (int(valid) < tail && i + 1 + valid < text.size() &&
                   (static_cast<unsigned char>(text[i + 1 + valid]) & 0xC0) == 0x80)
                ++valid;
        if (tail < 0 || int(valid) < tail) {
            out += '?';
            i += 1 + valid;
            continue;
        }
        unsigned long code = tail == 0 ? lead : lead & (0x3Fu >> tail);
        for (int k = 1; k <= tail; ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + std::size_t(k)]) & 0x3Fu);
        out += code <= 0xFF ? char(code) : '?';
        i += 1 + std::size_t(tail);
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool isLocalHost(const std::string& host) {
    if (host.empty() || host == "localhost") return true;
    std::array<char, 256> name{};
    return gethostname(name.data(), name.size() - 1) == 0 && host == name.data();
}

// The local path a "file:" URI names, or an empty string for any other URI, a foreign host, a
// broken escape or a path longer than a drop's path buffer.
std::string pathOf(const std::string& uri) {
    const std::string scheme = "file://";
    if (lowered(uri.substr(0, scheme.size())) != scheme) return {};
    const std::size_t slash = uri.find('/', scheme.size());
    if (slash == std::string::npos ||
        !isLocalHost(uri.substr(scheme.size(), slash - scheme.size())))
        return {};
    std::string path;
    for (std::size_t i = slash; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        const int high = i + 2 < uri.size() ? hexDigit(uri[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(uri[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0)) return {};
        path += char(high << 4 | low);
        i += 2;
    }
    return path.size() < DroppedPathSize ? path : std::string();
}

// The local files of a uri-list: one URI a line, lines ended by CR LF (or LF alone), and lines
// that begin with '#' are comments.
std::vector<std::array<char, DroppedPathSize>> filesOf(const std::string& list) {
    std::vector<std::array<char, DroppedPathSize>> files;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::string path = pathOf(line);
        if (path.empty()) continue;
        std::array<char, DroppedPathSize> buffer{};
        std::memcpy(buffer.data(), path.c_str(), path.size() + 1);
        resolveShortcut(buffer.data());
        files.push_back(buffer);
    }
    return files;
}

// Reads the whole of a window's property, which the caller then frees with XFree; null when it
// is missing, not 8-bit (a large offer comes as "INCR") or too long.
unsigned char* readProperty(Display* display, ::Window window, Atom property, Atom type,
                            unsigned long& length) {
    Atom actualType = 0;
    int format = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    length = 0;
    if (XGetWindowProperty(display, window, property, 0, MaxDropBytes / 4, False, type, &actualType,
                           &format, &length, &remaining, &data) != Success)
        return nullptr;
    const bool whole = format == (type == XA_ATOM ? 32 : 8) && remaining == 0;
    if (data && !whole) {
        XFree(data);
        return nullptr;
    }
    return data;
}

} // namespace

XdndTarget::XdndTarget(Display* display, ::Window window, EditorFrame* frame)
    : display(display), window(window), frame(frame) {
    const long version = ProtocolVersion;
    XChangeProperty(display, window, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XFlush(display); // a drag may come before the next idle reads events
}

XdndTarget::~XdndTarget() {
    X11ErrorTrap trap(display); // the window may be gone with the host's
    XDeleteProperty(display, window, atom("XdndAware"));
    trap.failed();
}

Atom XdndTarget::atom(const char* name) const { return XInternAtom(display, name, False); }

void XdndTarget::clientMessage(const XClientMessageEvent& message) {
    if (message.format != 32) return;
    const std::string name = [&] {
        char* text = XGetAtomName(display, message.message_type);
        std::string copy = text ? text : "";
        if (text) XFree(text);
        return copy;
    }();
    if (name == "XdndEnter") enter(message);
    if (::Window(message.data.l[0]) != source || source == 0) return;
    if (name == "XdndPosition") position(message);
    if (name == "XdndDrop") drop(message);
    if (name == "XdndLeave") endDrag();
}

// The offer is the best type the source names: three in the message, or more in its
// XdndTypeList when the message says so.
void XdndTarget::enter(const XClientMessageEvent& message) {
    endDrag();
    source = ::Window(message.data.l[0]);
    offer = Offer::Unusable;
    offeredType = 0;
    answeredAction = 0;
    std::vector<Atom> types;
    X11ErrorTrap trap(display);
    unsigned long count = 0;
    unsigned char* list = (message.data.l[1] & 1)
                              ? readProperty(display, source, atom("XdndTypeList"), XA_ATOM, count)
                              : nullptr;
    if (list) {
        const auto* atoms = reinterpret_cast<const Atom*>(list);
        types.assign(atoms, atoms + count);
        XFree(list);
    }
    for (int i = 2; i < 5; ++i)
        if (message.data.l[i]) types.push_back(Atom(message.data.l[i]));
    for (Atom type : types) {
        char* text = XGetAtomName(display, type);
        if (!text) continue;
        const Offer kind = classify(text);
        XFree(text);
        if (kind < offer) {
            offer = kind;
            offeredType = type;
        }
    }
    trap.failed();
}

void XdndTarget::position(const XClientMessageEvent& message) {
    X11ErrorTrap trap(display);
    ::Window child = 0;
    const int rootX = int(message.data.l[2] >> 16 & 0xFFFF);
    const int rootY = int(message.data.l[2] & 0xFFFF);
    XTranslateCoordinates(display, DefaultRootWindow(display), window, rootX, rootY, &where.h,
                          &where.v, &child);
    answeredAction = 0;
    if (offer != Offer::Unusable) {
        ::Window root = 0;
        int x = 0;
        int y = 0;
        unsigned int mask = 0;
        XQueryPointer(display, window, &root, &child, &x, &y, &x, &y, &mask);
        answeredAction = atom((mask & ControlMask) ? "XdndActionCopy" : "XdndActionMove");
    }
    trap.failed();
    send("XdndStatus", {answeredAction ? 1 : 0, 0, 0, long(answeredAction)});
}

void XdndTarget::drop(const XClientMessageEvent& message) {
    if (!answeredAction) {
        finish(false);
        return;
    }
    awaitingData = true;
    XConvertSelection(display, atom("XdndSelection"), offeredType, atom("XdndSelection"), window,
                      Time(message.data.l[2]));
}

void XdndTarget::selectionNotify(const XSelectionEvent& notice) {
    if (!awaitingData || notice.selection != atom("XdndSelection")) return;
    unsigned long length = 0;
    unsigned char* data = notice.property == None ? nullptr
                                                  : readProperty(display, window, notice.property,
                                                                 AnyPropertyType, length);
    if (notice.property != None) XDeleteProperty(display, window, notice.property);
    if (data) {
        deliver(std::string(reinterpret_cast<const char*>(data), length));
        XFree(data);
    }
    finish(data != nullptr);
}

// Text goes to the views as one Latin-1 block with its terminating zero, as CF_TEXT comes on
// Windows; a file list as the paths of its local files.
void XdndTarget::deliver(const std::string& data) {
    Point at = where;
    if (offer == Offer::Files) {
        auto files = filesOf(data);
        if (files.empty()) return;
        std::vector<void*> items;
        for (auto& file : files)
            items.push_back(file.data());
        frame->acceptDrop(items.data(), std::int32_t(items.size()), DroppedFileList, at);
        return;
    }
    std::string text = offer == Offer::Utf8Text ? utf8ToLatin1(data) : data;
    text.resize(std::strlen(text.c_str())); // a zero ends the text, as it does on Windows
    void* item = text.data();
    frame->acceptDrop(&item, std::int32_t(text.size() + 1), DroppedText, at);
}

// The action answered goes back whatever the views did with the data, as on Windows.
void XdndTarget::finish(bool performed) {
    send("XdndFinished", {performed ? 1 : 0, performed ? long(answeredAction) : 0, 0, 0});
    endDrag();
}

void XdndTarget::endDrag() {
    source = 0;
    awaitingData = false;
}

void XdndTarget::send(const char* type, const std::array<long, 4>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = source;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(window);
    std::copy(data.begin(), data.end(), event.xclient.data.l + 1);
    X11ErrorTrap trap(display); // the source may have gone
    XSendEvent(display, source, False, NoEventMask, &event);
    trap.failed();
}
