/*
 * Carries out, in the native host process, the window, GDI, shell and COM calls the emulated
 * 32-bit DLL makes. serve decodes the 32-bit argument words and in-blobs; carryOut widens each
 * argument through prepare, calls the function from its library or the object's virtual table, and
 * narrows the results through finish; serve then writes them back. Procedures go the other way:
 * DLL classes and subclassed windows run nativeProcedure, which sends messages over the link
 * through callEmulated. COM objects and global blocks cross as tokens kept in held, and a refused
 * call returns its reason.
 */
#include "HostWindowSystem.h"

#include "EmulatedDropTarget.h"
#include "Payload.h"
#include "Payloads.h"
#include "Structures32.h"

#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {
// Tokens for native procedures lie above every address of the emulated DLL's.
constexpr std::uint32_t TokenBase = 0xFFF00000u;
// Consecutive native procedures' tokens lie 16 apart: tokens[0] is 0xFFF00000 and tokens[1] is
// 0xFFF00010.
constexpr std::uint32_t TokenSpacing = 16;
constexpr HRESULT NoInterface = HRESULT(0x80004002u);
constexpr HRESULT UnexpectedFailure = HRESULT(0x8000FFFFu);
constexpr HRESULT MediumRefused = HRESULT(0x80040069u); // DV_E_TYMED
// Structures that keep their 32-bit layout here.
static_assert(sizeof(RECT) == sizeof(Rect32) && sizeof(POINT) == sizeof(Point32));
// These structures are copied byte for byte between their 32-bit and native forms, so their sizes
// must agree.
static_assert(sizeof(SIZE) == Size32Bytes && sizeof(LOGFONTA) == LogFont32Bytes);
static_assert(sizeof(LOGPEN) == LogPen32Bytes && sizeof(GUID) == Guid32Bytes);
static_assert(sizeof(WIN32_FIND_DATAA) == FindData32Bytes);

// The interfaces whose objects cross, by the names the table of window calls gives them.
const IID& interfaceId(const char* name) {
    // Built on first use; at throws std::out_of_range for an unlisted name, so every name
    // comInterfaces gives must appear here.
    static const std::map<std::string, const IID*> ids = {
        {"IUnknown", &IID_IUnknown},
        {"IDataObject", &IID_IDataObject},
        {"IShellLinkA", &IID_IShellLinkA},
        {"IPersistFile", &IID_IPersistFile},
    };
    return *ids.at(name);
}

// The number of the crossing interface `id` names; -1 for any other.
int interfaceNumber(const IID& id) {
    // The position in comInterfaces is the number that crosses with a handed-out object.
    const auto& interfaces = comInterfaces();
    for (std::size_t i = 0; i < interfaces.size(); ++i)
        if (IsEqualIID(id, interfaceId(interfaces[i].name))) return int(i);
    return -1;
}

// No text buffer a window call fills is larger.
constexpr std::size_t LargestBuffer = 1u << 20;
// GWL_WNDPROC, which 32-bit code passes to GetWindowLongA and SetWindowLongA.
constexpr std::int32_t ProcedureIndex = -4;

using WideFunction = std::uintptr_t(WINAPI*)(std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                             std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                             std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                             std::uintptr_t, std::uintptr_t, std::uintptr_t);

// Which HostWindowSystem serves a window and the emulated address of its procedure; a null system
// means none is known.
struct Owner {
    HostWindowSystem* system{nullptr};
    std::uint32_t procedure{0};
};

// Guards classes and subclassed, which nativeProcedure reads on whatever thread a message arrives.
std::mutex ownersLock;
std::map<std::string, Owner> classes; // by class name, in lower case
// Windows given a DLL procedure through SetWindowLongA; ownerOf checks these before the class map,
// and WM_NCDESTROY removes them.
std::map<HWND, Owner> subclassed;

// The messages whose procedures run on this thread now, innermost last, with their whole
// parameters.
struct Frame {
    UINT message;
    WPARAM wordParameter;
    LPARAM longParameter;
};
// callEmulated pushes a frame around each round trip to the DLL, so nested messages stack here per
// thread.
thread_local std::vector<Frame> frames;
// The last message a MessageOut call filled with a nonzero answer on this thread, kept with its
// whole parameters.
thread_local MSG lastPeeked{};

// 0xFFFFFFFF becomes all ones, while 0x7FFFFFFF keeps its value.
std::uintptr_t signExtended(std::uint32_t value) {
    return std::uintptr_t(std::intptr_t(std::int32_t(value)));
}

// Windows gives 32-bit code its handles sign-extended. Wine's GDI handles count their reuses
// in their upper half, and past 0x7FFF reuses a handle has bit 31 set with its upper 32 bits
// zero: such a handle crosses as its low 32 bits and comes back zero-extended.
std::mutex handlesLock;
// Low halves of handles that were zero-extended, so widenHandle can restore them; nothing here
// removes them.
std::set<std::uint32_t> zeroExtended;

// Examples: 0xFFFFFFFF80001234 is its own sign extension and passes. 0x0000000080001234 has a zero
// upper half, so it is recorded and passes. 0x0000000100000000 is refused.
bool narrowHandle(std::uint64_t value) {
    if (std::int64_t(std::int32_t(value)) == std::int64_t(value)) return true;
    if (value >> 32 != 0) return false;
    std::lock_guard<std::mutex> guard(handlesLock);
    zeroExtended.insert(std::uint32_t(value));
    return true;
}

// Values below bit 31 extend the same either way, so only those with bit 31 set need the lookup.
std::uintptr_t widenHandle(std::uint32_t value) {
    if (value & 0x80000000u) {
        std::lock_guard<std::mutex> guard(handlesLock);
        if (zeroExtended.count(value) != 0) return value;
    }
    return std::uintptr_t(std::intptr_t(std::int32_t(value)));
}

// Class names are stored and looked up in lower case because Windows class names ignore case.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Whose emulated procedure a window has: the one it was subclassed with, else its class's.
Owner ownerOf(HWND window) {
    {
        // The lock is released while GetClassNameA runs and taken again for the class map.
        std::lock_guard<std::mutex> guard(ownersLock);
        if (auto found = subclassed.find(window); found != subclassed.end()) return found->second;
    }
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    std::lock_guard<std::mutex> guard(ownersLock);
    auto found = classes.find(lower(name));
    // A window with neither entry gets Owner{}, which nativeProcedure answers with DefWindowProcA.
    return found != classes.end() ? found->second : Owner{};
}

HMODULE bridgeModule() {
    HMODULE self = nullptr;
    // Finds the module that holds this code from one of its own addresses; with UNCHANGED_REFCOUNT
    // no reference is taken, so nothing is freed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&bridgeModule), &self);
    return self;
}

// A cut parameter the DLL passes on unchanged gets back its whole value from the message it
// came with.
WPARAM wholeWord(UINT message, std::uint32_t value) {
    // The innermost frame is searched first for the same message with the same low 32 bits.
    // Example: a frame holding 0x1_12345678 turns the DLL's 0x12345678 back into 0x1_12345678.
    // With no match, the value is zero-extended.
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
        if (frame->message == message && std::uint32_t(frame->wordParameter) == value)
            return frame->wordParameter;
    return value;
}

// As wholeWord, except that with no match the value is sign-extended.
LPARAM wholeLong(UINT message, std::uint32_t value) {
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
        if (frame->message == message && std::uint32_t(frame->longParameter) == value)
            return frame->longParameter;
    return LPARAM(signExtended(value));
}
} // namespace

// One window call's state, from decoding to reply; wide holds the native argument words passed to
// the function.
struct HostWindowSystem::Call {
    std::size_t index;
    const WindowCall& entry;
    std::size_t count;
    std::uint32_t arguments[16]{};
    std::uintptr_t wide[12]{};
    std::vector<std::string> in;      // what each argument carries in
    std::vector<bool> present;        // and whether its pointer was not null
    std::vector<std::string> storage; // the native form each argument points to
    // The function's raw return, narrowed afterwards according to entry.answer.
    std::uint64_t answer{0};
    bool refused{false};
    std::string reason;
    std::string locked; // a locked block's bytes

    // entry refers into the windowCalls() table, so that table must outlive the Call.
    explicit Call(std::size_t index)
        : index(index), entry(windowCalls()[index]), count(entry.arguments.size()), in(count),
          present(count), storage(count) {}
    // Gives argument i a zeroed native buffer and points its wide word at it; storage[i] must keep
    // its size until the function returns, or the pointer dangles.
    char* room(std::size_t i, std::size_t bytes) {
        storage[i].assign(bytes, '\0');
        wide[i] = std::uintptr_t(storage[i].data());
        return storage[i].data();
    }
};

HostWindowSystem::HostWindowSystem(RemoteLink& link, const std::string& dll)
    : link(link), dllPath(dll) {}

void HostWindowSystem::serve(const Message& request, MessageHeader& reply,
                             std::vector<char>& written) {
    const auto& calls = windowCalls();
    const std::size_t index = std::size_t(request.header.index);
    // A message of another kind, or an index past the table, is refused with no reason.
    if (request.header.kind != MessageKind::WindowCall || index >= calls.size()) {
        reply.opcode = std::int32_t(CallStatus::Refused);
        return;
    }
    Call call(index);
    PayloadReader in(request.payload);
    bool whole = true;
    // The payload holds one 32-bit word per argument, then in order the blobs of the arguments
    // that carry data in; a ClassIn argument has a second blob, its class name, kept in storage.
    for (std::size_t i = 0; whole && i < call.count; ++i)
        whole = in.word32(call.arguments[i]);
    for (std::size_t i = 0; whole && i < call.count; ++i) {
        bool present = false;
        if (carriesIn(call.entry.arguments[i])) whole = in.blob(call.in[i], present);
        call.present[i] = present;
        if (whole && call.entry.arguments[i] == Crossing::ClassIn)
            whole = in.blob(call.storage[i], present);
    }
    // A short payload is refused before anything runs; the first reason given is the one kept.
    if (!whole) refuse(call, "its request was cut short");
    if (!call.refused) carryOut(call);
    if (call.refused) {
        reply.opcode = std::int32_t(CallStatus::Refused);
        const std::string shown = isMethod(call.entry)
                                      ? std::string(call.entry.library) + "::" + call.entry.name
                                      : std::string(call.entry.name);
        // insert succeeds only for a name not yet told, so each function's refusal is printed once
        // per object.
        if (refusalsTold.insert(shown).second)
            std::fprintf(stderr, "x86 bridge: the DLL's call of %s is refused: %s\n", shown.c_str(),
                         call.reason.c_str());
        // A refused reply carries its reason as the payload.
        written.assign(call.reason.begin(), call.reason.end());
        return;
    }
    reply.opcode = std::int32_t(CallStatus::CarriedOut);
    reply.value = std::int64_t(call.answer);
    PayloadWriter out(written);
    // Out-blobs follow argument order; an argument the DLL passed as null gets an absent marker in
    // place of a blob.
    for (std::size_t i = 0; i < call.count; ++i) {
        if (!carriesOut(call.entry.arguments[i])) continue;
        if (call.arguments[i] == 0)
            out.absent();
        else
            out.blob(call.storage[i].data(), std::uint32_t(call.storage[i].size()));
    }
    // A Locked answer adds the block's bytes after the arguments, and only when the lock
    // succeeded.
    if (call.entry.answer == Answer::Locked && call.answer != 0)
        out.blob(call.locked.data(), std::uint32_t(call.locked.size()));
}

void HostWindowSystem::refuse(Call& call, const std::string& reason) {
    // Only the first reason is kept.
    if (call.refused) return;
    call.refused = true;
    call.reason = reason;
}

void HostWindowSystem::carryOut(Call& call) {
    // Calls with their own handling skip the generic path entirely.
    if (special(call)) return;
    for (std::size_t i = 0; i < call.count && !call.refused; ++i)
        prepare(call, i);
    if (call.refused) return;
    // A buffer's size, as the function sees it, is the room it really has here.
    for (std::size_t i = 0; i + 1 < call.count; ++i) {
        const Crossing crossing = call.entry.arguments[i];
        // The count is the argument right after its buffer. Example: a TextBuffer asking for
        // 5000000 characters gets 1048576 bytes, and the function is told 1048576; a WideBuffer of
        // 100 characters gets 200 bytes and is told 100.
        if ((crossing == Crossing::TextBuffer || crossing == Crossing::WideBuffer) &&
            call.arguments[i] != 0)
            call.wide[i + 1] = call.storage[i].size() / (crossing == Crossing::WideBuffer ? 2 : 1);
    }
    WideFunction function = nullptr;
    if (isMethod(call.entry)) {
        // A method: the native object's own, from its virtual table.
        void** table = *reinterpret_cast<void***>(call.wide[0]);
        function = reinterpret_cast<WideFunction>(table[methodSlot(call.index)]);
    } else {
        // A function is looked up by name in its library on every call.
        HMODULE library = LoadLibraryA(call.entry.library);
        function = reinterpret_cast<WideFunction>(
            reinterpret_cast<void*>(library ? GetProcAddress(library, call.entry.name) : nullptr));
    }
    if (function == nullptr) return refuse(call, "Wine does not have it");
    const std::uintptr_t* w = call.wide;
    // Every function receives twelve pointer-wide words; under the x64 Windows convention the
    // caller clears the stack, so a function that takes fewer ignores the rest.
    call.answer =
        function(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
    for (std::size_t i = 0; i < call.count && !call.refused; ++i)
        finish(call, i);
    // The answer is narrowed to what the DLL's 32-bit return can hold: Value keeps 32 bits, Short
    // 16, None becomes 0, and Result passes as it is. A Handle that cannot narrow refuses the call
    // after it has already run.
    switch (call.entry.answer) {
    case Answer::Handle:
        if (!narrowHandle(call.answer)) refuse(call, "its handle does not fit the DLL's 32 bits");
        break;
    case Answer::Value: call.answer &= 0xFFFFFFFFu; break;
    case Answer::Short: call.answer &= 0xFFFFu; break;
    case Answer::None: call.answer = 0; break;
    case Answer::Result: break;
    case Answer::Locked: {
        // The answer is the locked pointer of the block in the first argument; GlobalSize bytes
        // are copied from it, and the DLL is told only 1 or 0.
        const void* bytes = reinterpret_cast<const void*>(call.answer);
        if (bytes)
            call.locked.assign(static_cast<const char*>(bytes), GlobalSize(HGLOBAL(call.wide[0])));
        call.answer = bytes != nullptr;
        break;
    }
    }
}

// Turns argument i's 32-bit value and in-blob into the native word the function gets, or refuses
// the call; a null 32-bit pointer stays null.
void HostWindowSystem::prepare(Call& call, std::size_t i) {
    const std::uint32_t value = call.arguments[i];
    const std::string& in = call.in[i];
    const bool given = value != 0;
    switch (call.entry.arguments[i]) {
    case Crossing::Value: call.wide[i] = value; break;
    case Crossing::Signed: call.wide[i] = signExtended(value); break;
    case Crossing::Handle: call.wide[i] = widenHandle(value); break;
    // WordParameter takes its message from the argument before it, and LongParameter takes its
    // message from two arguments before, as in a (window, message, wParam, lParam) list.
    case Crossing::WordParameter: call.wide[i] = wholeWord(call.arguments[i - 1], value); break;
    case Crossing::LongParameter:
        call.wide[i] = std::uintptr_t(wholeLong(call.arguments[i - 2], value));
        break;
    // A module handle the DLL passes becomes this bridge's module, and a resource module becomes
    // the DLL's file opened as data.
    case Crossing::Module: call.wide[i] = given ? std::uintptr_t(bridgeModule()) : 0; break;
    case Crossing::Resources: call.wide[i] = given ? std::uintptr_t(resources()) : 0; break;
    case Crossing::Procedure:
        refuse(call, "a procedure crosses only to the functions made for it");
        break;
    case Crossing::Name:
        if (!call.present[i]) {
            // A Name with no blob is a number, passed as it is.
            call.wide[i] = value; // a number, not a text
            break;
        }
        [[fallthrough]];
    case Crossing::Text:
    case Crossing::CountedText:
    case Crossing::BitsIn:
        call.storage[i] = in;
        // Text and Name must end in a zero byte, while CountedText and BitsIn are taken as they
        // arrive. Example: "abc" followed by a zero passes, and "abc" alone is refused.
        if (call.entry.arguments[i] != Crossing::CountedText &&
            call.entry.arguments[i] != Crossing::BitsIn && !in.empty() && in.back() != '\0')
            return refuse(call, "a text came without its end");
        call.wide[i] = call.present[i] ? std::uintptr_t(call.storage[i].data()) : 0;
        break;
    case Crossing::RectIn:
    case Crossing::RectInOut:
    case Crossing::FontIn:
    case Crossing::PenIn:
    case Crossing::GuidIn:
        if (!call.present[i]) break;
        // The blob must be exactly the 32-bit structure's size, which the asserts above make equal
        // to the native one, so it is copied as it is.
        if (in.size() != structureBytes32(call.entry.arguments[i]))
            return refuse(call, "a structure came with the wrong size");
        std::memcpy(call.room(i, in.size()), in.data(), in.size());
        break;
    case Crossing::RectOut:
    case Crossing::PointOut:
    case Crossing::SizeOut:
    case Crossing::GuidOut:
    case Crossing::FindDataOut:
        // Out structures get zeroed room only when the DLL passed a pointer.
        if (given) call.room(i, structureBytes32(call.entry.arguments[i]));
        break;
    case Crossing::PaintOut:
        if (given) call.room(i, sizeof(PAINTSTRUCT));
        break;
    case Crossing::MessageOut:
        if (given) call.room(i, sizeof(MSG));
        break;
    case Crossing::PaintIn: {
        // PAINTSTRUCT is converted field by field because its device context must be widened as a
        // handle.
        Paint32 narrow;
        if (!call.present[i] || !readWhole(in, narrow))
            return refuse(call, "a PAINTSTRUCT is missing");
        auto* paint = reinterpret_cast<PAINTSTRUCT*>(call.room(i, sizeof(PAINTSTRUCT)));
        paint->hdc = HDC(widenHandle(narrow.deviceContext));
        paint->fErase = BOOL(narrow.erase);
        std::memcpy(&paint->rcPaint, &narrow.paint, sizeof narrow.paint);
        paint->fRestore = BOOL(narrow.restore);
        paint->fIncUpdate = BOOL(narrow.incrementalUpdate);
        std::memcpy(paint->rgbReserved, narrow.reserved, sizeof narrow.reserved);
        break;
    }
    case Crossing::MessageIn: {
        // The window is widened as a handle, wParam is zero-extended, and lParam is sign-extended.
        Message32 narrow;
        if (!call.present[i] || !readWhole(in, narrow)) return refuse(call, "a MSG is missing");
        auto* message = reinterpret_cast<MSG*>(call.room(i, sizeof(MSG)));
        message->hwnd = HWND(widenHandle(narrow.window));
        message->message = narrow.message;
        message->wParam = narrow.wordParameter;
        message->lParam = LPARAM(signExtended(narrow.longParameter));
        message->time = narrow.time;
        std::memcpy(&message->pt, &narrow.point, sizeof narrow.point);
        // The message the DLL was given, passed on unchanged: its whole parameters.
        if (message->hwnd == lastPeeked.hwnd && message->message == lastPeeked.message &&
            std::uint32_t(message->wParam) == std::uint32_t(lastPeeked.wParam) &&
            std::uint32_t(message->lParam) == std::uint32_t(lastPeeked.lParam))
            *message = lastPeeked;
        break;
    }
    case Crossing::BrushIn: {
        Brush32 narrow;
        if (!call.present[i] || !readWhole(in, narrow))
            return refuse(call, "a LOGBRUSH is missing");
        auto* brush = reinterpret_cast<LOGBRUSH*>(call.room(i, sizeof(LOGBRUSH)));
        // lbHatch is pointer-wide natively and takes the 32-bit value zero-extended.
        brush->lbStyle = narrow.style;
        brush->lbColor = narrow.colour;
        brush->lbHatch = narrow.hatch;
        break;
    }
    case Crossing::ObjectOut: {
        if (!given) break;
        // The size before the buffer is read as signed, and a negative size counts as 0.
        const std::int32_t size = std::max(std::int32_t(call.arguments[i - 1]), 0);
        // A bitmap's description has a pointer, and so another size here.
        if (GetObjectType(HGDIOBJ(call.wide[0])) == OBJ_BITMAP) {
            call.room(i, sizeof(BITMAP));
            // The function is told the native BITMAP size, and finish narrows the result back to
            // the size the DLL asked for.
            call.wide[i - 1] = sizeof(BITMAP);
        } else {
            call.room(i, std::size_t(size));
        }
        break;
    }
    case Crossing::TextBuffer:
    case Crossing::WideBuffer: {
        if (!given) break;
        const std::size_t unit = call.entry.arguments[i] == Crossing::WideBuffer ? 2 : 1;
        // A negative count gives no room, and any count is capped at LargestBuffer bytes.
        const std::size_t room = std::min(
            std::size_t(std::max(std::int32_t(call.arguments[i + 1]), 0)) * unit, LargestBuffer);
        call.room(i, room);
        break;
    }
    case Crossing::ClassIn: refuse(call, "a class crosses only to RegisterClassA"); break;
    case Crossing::This:
        // The token must be one held handed out; an unknown one refuses the call.
        call.wide[i] = std::uintptr_t(held.object(value));
        if (call.wide[i] == 0) refuse(call, "it was called on an object the bridge does not hold");
        break;
    case Crossing::WideText:
        if (!call.present[i]) break;
        // A wide text needs a nonzero even length that ends in two zero bytes: 61 00 00 00 passes,
        // and 61 00 alone is refused.
        if (in.size() < 2 || in.size() % 2 != 0 || in[in.size() - 1] != 0 || in[in.size() - 2] != 0)
            return refuse(call, "a wide text came without its end");
        call.storage[i] = in;
        call.wide[i] = std::uintptr_t(call.storage[i].data());
        break;
    case Crossing::InterfaceOut:
        // Room for the interface pointer the function writes; handOut turns that pointer into a
        // token.
        if (given) call.room(i, sizeof(void*));
        break;
    case Crossing::MediumOut:
        if (given) call.room(i, sizeof(STGMEDIUM));
        break;
    case Crossing::FormatIn: {
        Format32 narrow;
        if (!call.present[i] || !readWhole(in, narrow))
            return refuse(call, "a FORMATETC is missing");
        // Only a null target device pointer is accepted.
        if (narrow.targetDevice != 0) return refuse(call, "a target device does not cross");
        auto* format = reinterpret_cast<FORMATETC*>(call.room(i, sizeof(FORMATETC)));
        format->cfFormat = CLIPFORMAT(narrow.clipboardFormat);
        format->dwAspect = narrow.aspect;
        format->lindex = LONG(narrow.index);
        format->tymed = narrow.media;
        break;
    }
    case Crossing::MediumIn: {
        Medium32 narrow;
        if (!call.present[i] || !readWhole(in, narrow))
            return refuse(call, "a STGMEDIUM is missing");
        auto* medium = reinterpret_cast<STGMEDIUM*>(call.room(i, sizeof(STGMEDIUM)));
        medium->tymed = narrow.media;
        // A zero token may map to nothing, but a nonzero one must map to what held gave out.
        medium->hGlobal = held.block(narrow.block);
        medium->pUnkForRelease = held.object(narrow.releaser);
        if ((narrow.block != 0 && medium->hGlobal == nullptr) ||
            (narrow.releaser != 0 && medium->pUnkForRelease == nullptr))
            return refuse(call, "its medium holds what the bridge did not hand out");
        break;
    }
    case Crossing::MemoryBlock:
    case Crossing::BlockUnlock: {
        // Block tokens map back to the native HGLOBAL that held gave out.
        HGLOBAL block = held.block(value);
        if (block == nullptr) return refuse(call, "its block is none the bridge handed out");
        call.wide[i] = std::uintptr_t(block);
        // What the DLL wrote into its copy goes back before the block is unlocked.
        if (call.entry.arguments[i] == Crossing::BlockUnlock && call.present[i]) {
            if (void* bytes = GlobalLock(block)) {
                // At most the block's size is copied, so a longer copy from the DLL is cut short.
                std::memcpy(bytes, in.data(), std::min<std::size_t>(in.size(), GlobalSize(block)));
                GlobalUnlock(block);
            }
        }
        break;
    }
    case Crossing::DropTarget:
        refuse(call, "a drop target crosses only to RegisterDragDrop");
        break;
    case Crossing::Refused:
        // Accepted only when the DLL passes zero for the argument.
        if (given)
            refuse(call, "it takes a COM object or memory of the DLL's, which does not cross yet");
        break;
    }
}

// Turns argument i's native out-data in storage back into the DLL's 32-bit form after the call;
// arguments the DLL passed as zero are skipped.
void HostWindowSystem::finish(Call& call, std::size_t i) {
    if (call.arguments[i] == 0) return;
    std::string& room = call.storage[i];
    switch (call.entry.arguments[i]) {
    case Crossing::PaintOut: {
        PAINTSTRUCT paint;
        std::memcpy(&paint, room.data(), sizeof paint);
        // The device context crosses as a handle, so one that cannot narrow refuses the call.
        if (!narrowHandle(std::uint64_t(paint.hdc)))
            return refuse(call, "its device context does not fit the DLL's 32 bits");
        Paint32 narrow{};
        narrow.deviceContext = std::uint32_t(std::uintptr_t(paint.hdc));
        narrow.erase = std::int32_t(paint.fErase);
        std::memcpy(&narrow.paint, &paint.rcPaint, sizeof narrow.paint);
        narrow.restore = std::int32_t(paint.fRestore);
        narrow.incrementalUpdate = std::int32_t(paint.fIncUpdate);
        std::memcpy(narrow.reserved, paint.rgbReserved, sizeof narrow.reserved);
        room = bytesOf(narrow);
        break;
    }
    case Crossing::MessageOut: {
        MSG message;
        std::memcpy(&message, room.data(), sizeof message);
        // Stored before narrowing, so a later MessageIn of the same message gets its whole
        // parameters back; a zero answer leaves the previous message in place.
        if (call.answer != 0) lastPeeked = message;
        if (!narrowHandle(std::uint64_t(message.hwnd)))
            return refuse(call, "its window does not fit the DLL's 32 bits");
        Message32 narrow{};
        narrow.window = std::uint32_t(std::uintptr_t(message.hwnd));
        narrow.message = message.message;
        narrow.wordParameter = std::uint32_t(message.wParam);
        narrow.longParameter = std::uint32_t(message.lParam);
        narrow.time = message.time;
        std::memcpy(&narrow.point, &message.pt, sizeof narrow.point);
        room = bytesOf(narrow);
        break;
    }
    case Crossing::ObjectOut: {
        // Room of any size other than a native BITMAP's is cut to the byte count the function
        // returned and never grown; for example, 64 bytes of room with an answer of 24 leaves 24.
        if (room.size() != sizeof(BITMAP)) {
            room.resize(std::min<std::size_t>(room.size(), std::uint32_t(call.answer)));
            break;
        }
        BITMAP bitmap;
        std::memcpy(&bitmap, room.data(), sizeof bitmap);
        Bitmap32 narrow{};
        narrow.type = std::int32_t(bitmap.bmType);
        narrow.width = std::int32_t(bitmap.bmWidth);
        narrow.height = std::int32_t(bitmap.bmHeight);
        narrow.widthBytes = std::int32_t(bitmap.bmWidthBytes);
        narrow.planes = bitmap.bmPlanes;
        narrow.bitsPerPixel = bitmap.bmBitsPixel;
        room = bytesOf(narrow);
        // The narrow description is cut to the size the DLL asked for, and a nonzero answer then
        // reports the bytes given.
        const std::uint32_t asked = std::uint32_t(std::max(std::int32_t(call.arguments[i - 1]), 0));
        room.resize(std::min<std::size_t>(sizeof narrow, asked));
        if (call.answer != 0) call.answer = room.size();
        break;
    }
    case Crossing::InterfaceOut: return handOut(call, i);
    case Crossing::MediumOut: return handOutMedium(call, i);
    case Crossing::MediumIn: {
        // The release took the medium's block and its releasing object's reference.
        Medium32 narrow{};
        readWhole(call.in[i], narrow);
        // Both tokens are removed from held once the call has run.
        held.forgetBlock(narrow.block);
        held.forget(narrow.releaser, false);
        break;
    }
    default: break;
    }
}

// The object the call gave out becomes a token, of the interface the argument before asked
// for; one of any other interface is given back.
void HostWindowSystem::handOut(Call& call, std::size_t i) {
    std::string& room = call.storage[i];
    IUnknown* native = nullptr;
    std::memcpy(&native, room.data(), sizeof native);
    HandedObject handed{};
    if (SUCCEEDED(HRESULT(call.answer)) && native != nullptr) {
        GUID asked{};
        // The requested interface is the argument just before, whose storage holds a native GUID
        // copied from its blob.
        const std::string& id = call.storage[i - 1];
        if (id.size() == sizeof asked) std::memcpy(&asked, id.data(), sizeof asked);
        const int number = interfaceNumber(asked);
        // An interface not in comInterfaces is released at once, and the DLL sees NoInterface in
        // place of the call's success.
        if (number < 0) {
            native->Release();
            call.answer = std::uint32_t(NoInterface);
        } else {
            handed.token = held.hold(native);
            handed.comInterface = std::uint32_t(number);
        }
    }
    // A failed call or a null pointer crosses as a zeroed HandedObject.
    room = bytesOf(handed);
}

// A medium in a global block crosses as the block's token and its releasing object's; a medium
// of any other kind is given back and refused.
void HostWindowSystem::handOutMedium(Call& call, std::size_t i) {
    std::string& room = call.storage[i];
    STGMEDIUM medium;
    std::memcpy(&medium, room.data(), sizeof medium);
    Medium32 handed{};
    if (SUCCEEDED(HRESULT(call.answer))) {
        if (medium.tymed != TYMED_HGLOBAL) {
            // The medium of another kind is freed here, and its HRESULT becomes MediumRefused.
            ReleaseStgMedium(&medium);
            call.answer = std::uint32_t(MediumRefused);
        } else {
            handed.media = TYMED_HGLOBAL;
            // A null block or releaser crosses as token 0.
            handed.block = medium.hGlobal ? held.holdBlock(medium.hGlobal) : 0;
            handed.releaser = medium.pUnkForRelease ? held.hold(medium.pUnkForRelease) : 0;
        }
    }
    room = bytesOf(handed);
}

// Returns true when the call was handled here: method Release, RegisterClassA, RegisterDragDrop,
// CallWindowProcA, and the two window-long functions at index -4.
bool HostWindowSystem::special(Call& call) {
    const std::string name = call.entry.name;
    // arguments[1] is read for every call, but it matters only for the two window-long functions.
    const bool procedureIndex = std::int32_t(call.arguments[1]) == ProcedureIndex;
    if (isMethod(call.entry)) {
        if (methodSlot(call.index) != ReleaseSlot) return false;
        releaseObject(call);
        return true;
    }
    if (name == "RegisterClassA") return registerClass(call), true;
    if (name == "RegisterDragDrop") return registerDropTarget(call), true;
    if (name == "CallWindowProcA") return callProcedure(call), true;
    if ((name == "GetWindowLongA" || name == "SetWindowLongA") && procedureIndex)
        return setProcedure(call), true;
    return false;
}

// The class is registered natively with nativeProcedure, and the DLL's procedure address is
// recorded under the lower-case name for ownerOf to find.
void HostWindowSystem::registerClass(Call& call) {
    Class32 fields;
    const std::string& name = call.storage[0];
    if (!call.present[0] || !readWhole(call.in[0], fields))
        return refuse(call, "its WNDCLASSA is missing");
    // storage[0] holds the class name from the second ClassIn blob and must end in a zero byte.
    if (name.empty() || name.back() != '\0') return refuse(call, "its class has no name");
    if (fields.menuName != 0) return refuse(call, "a class menu does not cross");
    WNDCLASSA native{};
    native.style = fields.style;
    native.lpfnWndProc = &HostWindowSystem::nativeProcedure;
    native.cbClsExtra = fields.classExtra;
    native.cbWndExtra = fields.windowExtra;
    // The class belongs to this bridge's module, not the DLL's.
    native.hInstance = bridgeModule();
    native.hIcon = HICON(widenHandle(fields.icon));
    native.hCursor = HCURSOR(widenHandle(fields.cursor));
    native.hbrBackground = HBRUSH(widenHandle(fields.background));
    native.lpszClassName = name.c_str();
    call.answer = RegisterClassA(&native);
    if (call.answer != 0) {
        std::lock_guard<std::mutex> guard(ownersLock);
        // Recorded only when registration succeeded.
        classes[lower(name.c_str())] = Owner{this, fields.procedure};
    }
}

// A native procedure becomes its position in tokens, scaled by TokenSpacing above TokenBase; the
// same procedure always gets the same token, found by linear search.
std::uint32_t HostWindowSystem::tokenFor(WNDPROC procedure) {
    if (procedure == nullptr) return 0;
    auto found = std::find(tokens.begin(), tokens.end(), procedure);
    if (found == tokens.end()) found = tokens.insert(tokens.end(), procedure);
    return TokenBase + TokenSpacing * std::uint32_t(found - tokens.begin());
}

WNDPROC HostWindowSystem::nativeFor(std::uint32_t token) const {
    // Example: 0xFFF00020 gives index 2. Token 0 wraps to a large index, but it fails the first
    // test and gives null.
    const std::size_t index = (token - TokenBase) / TokenSpacing;
    return token >= TokenBase && index < tokens.size() ? tokens[index] : nullptr;
}

void HostWindowSystem::setProcedure(Call& call) {
    HWND window = HWND(widenHandle(call.arguments[0]));
    auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    // The DLL sees its own emulated address when the window runs through nativeProcedure, and
    // otherwise a token for the native procedure.
    call.answer = current == &HostWindowSystem::nativeProcedure ? ownerOf(window).procedure
                                                                : tokenFor(current);
    // GetWindowLongA stops here, after answering.
    if (std::string(call.entry.name) != "SetWindowLongA") return;
    const std::uint32_t chosen = call.arguments[2];
    // Setting a token puts that native procedure back directly and drops any subclass entry.
    if (WNDPROC native = nativeFor(chosen)) {
        {
            std::lock_guard<std::mutex> guard(ownersLock);
            subclassed.erase(window);
        }
        SetWindowLongPtrA(window, GWLP_WNDPROC, LONG_PTR(native));
        return;
    }
    {
        std::lock_guard<std::mutex> guard(ownersLock);
        // Any other value is taken as the DLL's own procedure and recorded for the window, zero
        // included, which nativeProcedure then answers with DefWindowProcA.
        subclassed[window] = Owner{this, chosen};
    }
    // nativeProcedure is installed only if the window does not already run it.
    if (current != &HostWindowSystem::nativeProcedure)
        SetWindowLongPtrA(window, GWLP_WNDPROC, LONG_PTR(&HostWindowSystem::nativeProcedure));
}

// A token runs its native procedure, and any other value is sent to the DLL as an emulated
// procedure; the cut parameters regain their whole values from the frames.
void HostWindowSystem::callProcedure(Call& call) {
    const std::uint32_t procedure = call.arguments[0];
    HWND window = HWND(widenHandle(call.arguments[1]));
    const UINT message = call.arguments[2];
    const WPARAM word = wholeWord(message, call.arguments[3]);
    const LPARAM wide = wholeLong(message, call.arguments[4]);
    if (WNDPROC native = nativeFor(procedure))
        call.answer = std::uint64_t(CallWindowProcA(native, window, message, word, wide));
    else
        call.answer = std::uint64_t(callEmulated(procedure, window, message, word, wide));
}

HMODULE HostWindowSystem::resources() {
    // Opened once as a data and image-resource file rather than run, and kept for later calls.
    if (dllResources == nullptr)
        dllResources = LoadLibraryExA(dllPath.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    return dllResources;
}

LRESULT CALLBACK HostWindowSystem::nativeProcedure(HWND window, UINT message, WPARAM wordParameter,
                                                   LPARAM longParameter) {
    const Owner owner = ownerOf(window);
    // No owner, or a procedure of 0, gets default handling.
    if (owner.system == nullptr || owner.procedure == 0)
        return DefWindowProcA(window, message, wordParameter, longParameter);
    LRESULT answer =
        owner.system->callEmulated(owner.procedure, window, message, wordParameter, longParameter);
    // The subclass entry is dropped once the DLL has handled WM_NCDESTROY, the last message a
    // window receives.
    if (message == WM_NCDESTROY) {
        std::lock_guard<std::mutex> guard(ownersLock);
        subclassed.erase(window);
    }
    return answer;
}

LRESULT HostWindowSystem::callEmulated(std::uint32_t procedure, HWND window, UINT message,
                                       WPARAM wordParameter, LPARAM longParameter) {
    // When the link is down or the window cannot cross in 32 bits, the message gets default
    // handling.
    if (!link.alive() || !narrowHandle(std::uint64_t(window)))
        return DefWindowProcA(window, message, wordParameter, longParameter);
    std::vector<char> payload;
    ProcedureCall{std::uint64_t(window), message, wordParameter, std::uint64_t(longParameter)}
        .write(payload);
    MessageHeader request;
    request.kind = MessageKind::Procedure;
    request.value = procedure;
    // The frame keeps the whole parameters while the DLL's procedure runs, so window calls it
    // makes meanwhile can widen the same cut values.
    frames.push_back(Frame{message, wordParameter, longParameter});
    std::vector<char> answer;
    const MessageHeader reply = link.call(request, payload.data(), payload.size(), answer);
    frames.pop_back();
    // The DLL's procedure did not run (the DLL stopped, or the link is gone).
    if (!answer.empty() || !link.alive())
        return DefWindowProcA(window, message, wordParameter, longParameter);
    // The DLL's 32-bit result is sign-extended, so -1 stays -1.
    return LRESULT(std::intptr_t(std::int32_t(reply.value)));
}

void HostWindowSystem::registerDropTarget(Call& call) {
    HWND window = HWND(widenHandle(call.arguments[0]));
    // A zero target unregisters nothing of the DLL's and is passed as null.
    if (call.arguments[1] == 0) {
        call.answer = std::uint32_t(RegisterDragDrop(window, nullptr));
        return;
    }
    auto* target = new EmulatedDropTarget(*this, call.arguments[1]);
    call.answer = std::uint32_t(RegisterDragDrop(window, target));
    // This function keeps no reference to the proxy once it is registered.
    target->Release();
}

// The DLL's last reference to a proxy: the token ends with its reference.
void HostWindowSystem::releaseObject(Call& call) {
    IUnknown* native = held.object(call.arguments[0]);
    if (native == nullptr)
        return refuse(call, "it was called on an object the bridge does not hold");
    // The token is forgotten; an unknown token was refused above.
    held.forget(call.arguments[0], true);
}

// Lends a native object to the DLL for one method call, with an extra reference and a new token;
// null crosses as token 0.
MethodCallArgument HostWindowSystem::lend(IUnknown* native, std::uint32_t comInterface) {
    if (native == nullptr) return {MethodArgument::Lent, 0, comInterface};
    native->AddRef();
    return {MethodArgument::Lent, held.hold(native), comInterface};
}

// Calls a method of an object the emulated DLL owns. The arguments go over the link, an in-out
// word comes back into *inOut, and tokens the DLL ended are forgotten. UnexpectedFailure is
// returned if the method did not run.
std::uint32_t HostWindowSystem::callMethod(std::uint32_t object, std::uint32_t slot,
                                           const std::vector<MethodCallArgument>& arguments,
                                           DWORD* inOut) {
    std::vector<char> payload;
    writeMethodArguments(arguments, payload);
    MessageHeader request;
    request.kind = MessageKind::EmulatedMethod;
    request.value = object;
    request.index = std::int32_t(slot);
    std::vector<char> answer;
    const MessageHeader reply =
        link.alive() ? link.call(request, payload.data(), payload.size(), answer) : MessageHeader{};
    // The number of in-out arguments tells outcome how many words to read back.
    const std::size_t inOutCount = std::size_t(
        std::count_if(arguments.begin(), arguments.end(), [](const MethodCallArgument& argument) {
            return argument.kind == MethodArgument::InOut;
        }));
    MethodOutcome outcome;
    outcome.read(answer, inOutCount);
    // Only the first in-out word is returned, and only to a non-null inOut.
    if (!outcome.inOut.empty() && inOut) *inOut = outcome.inOut.front();
    for (std::uint32_t token : outcome.ended)
        held.forget(token, true);
    if (outcome.ran) return std::uint32_t(reply.value);
    // Lent objects of a method that did not run end with it.
    for (const MethodCallArgument& argument : arguments)
        if (argument.kind == MethodArgument::Lent) held.forget(argument.value, true);
    return std::uint32_t(UnexpectedFailure);
}
