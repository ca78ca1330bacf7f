/*
 * Keeps, for the whole process, which emulated procedure answers each window: registerClass maps a
 * lower-cased class name to an Owner, and setProcedure maps a subclassed window to one, both under
 * one lock. Wine calls nativeProcedure for these windows; it looks up the owner and forwards the
 * message over the link through callEmulated. callEmulated pushes a thread-local frame, so that
 * cut parameters the DLL hands back can be widened again by wholeWord and wholeLong. Native
 * procedures handed to the DLL are kept in tokens and named by ProcedureTokens values, which
 * nativeFor turns back into callable pointers.
 */
#include "WindowProcedures.h"

#include "Payloads.h"
#include "TokenRanges.h"
#include "WideValues.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

namespace {
// Which WindowProcedures instance and which emulated procedure value answer a window's messages; a
// null instance or a zero procedure makes nativeProcedure fall back to DefWindowProcA.
struct Owner {
    WindowProcedures* procedures{nullptr};
    std::uint32_t procedure{0};
};

// Guards both maps below, which every thread and every WindowProcedures instance share.
std::mutex ownersLock;
std::map<std::string, Owner> classes; // by class name, in lower case
// An entry here wins over the window's class entry; it is dropped on WM_NCDESTROY, or when
// setProcedure gives the window a native procedure back.
std::map<HWND, Owner> subclassed;

// The messages whose procedures run on this thread now, innermost last, with their whole
// parameters.
struct Frame {
    UINT message;
    WPARAM wordParameter;
    LPARAM longParameter;
};
// Thread-local, so only messages nested on this thread can lend their whole parameters to
// wholeWord and wholeLong.
thread_local std::vector<Frame> frames;
// Only the latest peeked message is kept, so an earlier one handed on later gets no restoration.
thread_local MSG lastPeeked{};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Whose emulated procedure a window has: the one it was subclassed with, else its class's.
Owner ownerOf(HWND window) {
    {
        std::lock_guard<std::mutex> guard(ownersLock);
        if (auto found = subclassed.find(window); found != subclassed.end()) return found->second;
    }
    // The lock is released while GetClassNameA runs and taken again for the class lookup; the
    // zeroed buffer keeps the name terminated when the call fails.
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    std::lock_guard<std::mutex> guard(ownersLock);
    // Looked up lower-cased, because registerClass stores names that way and Windows class names
    // compare without case.
    auto found = classes.find(lower(name));
    return found != classes.end() ? found->second : Owner{};
}
} // namespace

HMODULE bridgeModule() {
    HMODULE self = nullptr;
    // Asks for the module that holds this function's own address, without adding a reference, so
    // the handle needs no FreeLibrary.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&bridgeModule), &self);
    return self;
}

ATOM WindowProcedures::registerClass(const Class32& fields, const char* name) {
    WNDCLASSA native{};
    native.style = fields.style;
    // Every class gets nativeProcedure in the bridge's module; the DLL's own procedure value lives
    // only in the classes map.
    native.lpfnWndProc = &WindowProcedures::nativeProcedure;
    native.cbClsExtra = fields.classExtra;
    native.cbWndExtra = fields.windowExtra;
    native.hInstance = bridgeModule();
    native.hIcon = HICON(widenHandle(fields.icon));
    native.hCursor = HCURSOR(widenHandle(fields.cursor));
    native.hbrBackground = HBRUSH(widenHandle(fields.background));
    native.lpszClassName = name;
    const ATOM atom = RegisterClassA(&native);
    // Only a class Wine accepted is recorded, so a refused registration leaves any earlier owner
    // of that name in place.
    if (atom != 0) {
        std::lock_guard<std::mutex> guard(ownersLock);
        classes[lower(name)] = Owner{this, fields.procedure};
    }
    return atom;
}

std::uint32_t WindowProcedures::tokenFor(WNDPROC procedure) {
    if (procedure == nullptr) return 0;
    // Each distinct native procedure takes one slot in tokens, found by linear search and appended
    // when new, so asking again for the same procedure finds the same slot and the same token;
    // null gives 0.
    auto found = std::find(tokens.begin(), tokens.end(), procedure);
    if (found == tokens.end()) found = tokens.insert(tokens.end(), procedure);
    return ProcedureTokens.at(std::size_t(found - tokens.begin()));
}

WNDPROC WindowProcedures::nativeFor(std::uint32_t token) const {
    const std::size_t index = ProcedureTokens.indexOf(token);
    // A value counts as a token only if ProcedureTokens holds it and its slot is filled; any other
    // value gives null, which callProcedure reads as an emulated procedure.
    return ProcedureTokens.holds(token) && index < tokens.size() ? tokens[index] : nullptr;
}

std::uint32_t WindowProcedures::procedureOf(HWND window) {
    auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    // A window on nativeProcedure reports the emulated procedure it serves, from its subclass or
    // its class; any other procedure, such as a control's own, is handed to the DLL as a token.
    return current == &WindowProcedures::nativeProcedure ? ownerOf(window).procedure
                                                         : tokenFor(current);
}

std::uint32_t WindowProcedures::setProcedure(HWND window, std::uint32_t chosen) {
    // Read before any change, so either branch can answer the procedure the window had.
    const std::uint32_t before = procedureOf(window);
    // A token puts the native procedure straight back and drops the subclass entry, so
    // nativeProcedure no longer claims the window.
    if (WNDPROC native = nativeFor(chosen)) {
        {
            std::lock_guard<std::mutex> guard(ownersLock);
            subclassed.erase(window);
        }
        SetWindowLongPtrA(window, GWLP_WNDPROC, LONG_PTR(native));
        return before;
    }
    {
        std::lock_guard<std::mutex> guard(ownersLock);
        // The owner is recorded before the window is pointed at nativeProcedure, so its first
        // message already finds it; a window already on nativeProcedure only has its owner
        // changed.
        subclassed[window] = Owner{this, chosen};
    }
    auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    if (current != &WindowProcedures::nativeProcedure)
        SetWindowLongPtrA(window, GWLP_WNDPROC, LONG_PTR(&WindowProcedures::nativeProcedure));
    return before;
}

LRESULT WindowProcedures::callProcedure(std::uint32_t procedure, HWND window, UINT message,
                                        std::uint32_t word, std::uint32_t wide) {
    // The DLL's 32-bit values are widened first, so a 64-bit parameter that was cut on its way to
    // the DLL reaches the callee whole when the DLL passes it on unchanged.
    const WPARAM wholeWordParameter = wholeWord(message, word);
    const LPARAM wholeLongParameter = wholeLong(message, wide);
    if (WNDPROC native = nativeFor(procedure))
        return CallWindowProcA(native, window, message, wholeWordParameter, wholeLongParameter);
    return callEmulated(procedure, window, message, wholeWordParameter, wholeLongParameter);
}

WPARAM WindowProcedures::wholeWord(UINT message, std::uint32_t value) {
    // Searches innermost first, so the closest enclosing message with the same number and the same
    // low 32 bits wins; with no match, the value is zero-extended.
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
        if (frame->message == message && std::uint32_t(frame->wordParameter) == value)
            return frame->wordParameter;
    return value;
}

LPARAM WindowProcedures::wholeLong(UINT message, std::uint32_t value) {
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
        if (frame->message == message && std::uint32_t(frame->longParameter) == value)
            return frame->longParameter;
    // An unmatched long parameter goes through signExtended, unlike the word parameter's plain
    // widening.
    return LPARAM(signExtended(value));
}

void WindowProcedures::peeked(const MSG& message) { lastPeeked = message; }

void WindowProcedures::restorePeeked(MSG& message) {
    // Restores only when the window, the message number and the low 32 bits of both parameters all
    // match the last peeked message, which then supplies the whole 64-bit parameters.
    if (message.hwnd == lastPeeked.hwnd && message.message == lastPeeked.message &&
        std::uint32_t(message.wParam) == std::uint32_t(lastPeeked.wParam) &&
        std::uint32_t(message.lParam) == std::uint32_t(lastPeeked.lParam))
        message = lastPeeked;
}

LRESULT CALLBACK WindowProcedures::nativeProcedure(HWND window, UINT message, WPARAM wordParameter,
                                                   LPARAM longParameter) {
    const Owner owner = ownerOf(window);
    // A window with no recorded owner, or with procedure 0, gets default handling.
    if (owner.procedures == nullptr || owner.procedure == 0)
        return DefWindowProcA(window, message, wordParameter, longParameter);
    LRESULT answer = owner.procedures->callEmulated(owner.procedure, window, message, wordParameter,
                                                    longParameter);
    // WM_NCDESTROY is a window's last message, so the subclass entry goes only after the emulated
    // procedure has seen it, and a later window given the same handle starts without it.
    if (message == WM_NCDESTROY) {
        std::lock_guard<std::mutex> guard(ownersLock);
        subclassed.erase(window);
    }
    return answer;
}

LRESULT WindowProcedures::callEmulated(std::uint32_t procedure, HWND window, UINT message,
                                       WPARAM wordParameter, LPARAM longParameter) {
    // Without a live link, or for a handle narrowHandle refuses, the message gets default handling
    // instead of a call into the DLL.
    if (!link.alive() || !narrowHandle(std::uint64_t(window)))
        return DefWindowProcA(window, message, wordParameter, longParameter);
    std::vector<char> payload;
    ProcedureCall{std::uint64_t(window), message, wordParameter, std::uint64_t(longParameter)}
        .write(payload);
    MessageHeader request;
    request.kind = MessageKind::Procedure;
    request.value = procedure;
    // The frame spans exactly the link.call round trip, so wholeWord and wholeLong can use this
    // message's whole parameters while the call runs.
    frames.push_back(Frame{message, wordParameter, longParameter});
    std::vector<char> answer;
    const MessageHeader reply = link.call(request, payload.data(), payload.size(), answer);
    frames.pop_back();
    // The DLL's procedure did not run (the DLL stopped, or the link is gone).
    if (!answer.empty() || !link.alive())
        return DefWindowProcA(window, message, wordParameter, longParameter);
    // The DLL answers 32 bits, sign-extended through int32_t: 0xFFFFFFFF becomes -1.
    return LRESULT(std::intptr_t(std::int32_t(reply.value)));
}
