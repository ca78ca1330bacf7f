#include "HostWindowSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {
// Tokens for native procedures lie above every address of the emulated DLL's.
constexpr std::uint32_t TokenBase = 0xFFF00000u;
constexpr std::uint32_t TokenSpacing = 16;
// No text buffer a window call fills is larger.
constexpr std::size_t LargestBuffer = 1u << 20;
// GWL_WNDPROC, which 32-bit code passes to GetWindowLongA and SetWindowLongA.
constexpr std::int32_t ProcedureIndex = -4;

using WideFunction = std::uintptr_t(WINAPI*)(std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                             std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                             std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                             std::uintptr_t, std::uintptr_t, std::uintptr_t);

struct Owner {
    HostWindowSystem* system{nullptr};
    std::uint32_t procedure{0};
};

std::mutex ownersLock;
std::map<std::string, Owner> classes; // by class name, in lower case
std::map<HWND, Owner> subclassed;

// The messages whose procedures run on this thread now, innermost last, with their whole
// parameters.
struct Frame {
    UINT message;
    WPARAM wordParameter;
    LPARAM longParameter;
};
thread_local std::vector<Frame> frames;
thread_local MSG lastPeeked{};

std::uintptr_t signExtended(std::uint32_t value) {
    return std::uintptr_t(std::intptr_t(std::int32_t(value)));
}

// Windows gives 32-bit code its handles sign-extended. Wine's GDI handles count their reuses
// in their upper half, and past 0x7FFF reuses a handle has bit 31 set with its upper 32 bits
// zero: such a handle crosses as its low 32 bits and comes back zero-extended.
std::mutex handlesLock;
std::set<std::uint32_t> zeroExtended;

bool narrowHandle(std::uint64_t value) {
    if (std::int64_t(std::int32_t(value)) == std::int64_t(value)) return true;
    if (value >> 32 != 0) return false;
    std::lock_guard<std::mutex> guard(handlesLock);
    zeroExtended.insert(std::uint32_t(value));
    return true;
}

std::uintptr_t widenHandle(std::uint32_t value) {
    if (value & 0x80000000u) {
        std::lock_guard<std::mutex> guard(handlesLock);
        if (zeroExtended.count(value) != 0) return value;
    }
    return std::uintptr_t(std::intptr_t(std::int32_t(value)));
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::uint32_t word32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

void put32(char* bytes, std::uint32_t value) { std::memcpy(bytes, &value, 4); }

// Whose emulated procedure a window has: the one it was subclassed with, else its class's.
Owner ownerOf(HWND window) {
    {
        std::lock_guard<std::mutex> guard(ownersLock);
        if (auto found = subclassed.find(window); found != subclassed.end()) return found->second;
    }
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    std::lock_guard<std::mutex> guard(ownersLock);
    auto found = classes.find(lower(name));
    return found != classes.end() ? found->second : Owner{};
}

HMODULE bridgeModule() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&bridgeModule), &self);
    return self;
}

// A cut parameter the DLL passes on unchanged gets back its whole value from the message it
// came with.
WPARAM wholeWord(UINT message, std::uint32_t value) {
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
        if (frame->message == message && std::uint32_t(frame->wordParameter) == value)
            return frame->wordParameter;
    return value;
}

LPARAM wholeLong(UINT message, std::uint32_t value) {
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
        if (frame->message == message && std::uint32_t(frame->longParameter) == value)
            return frame->longParameter;
    return LPARAM(signExtended(value));
}
} // namespace

struct HostWindowSystem::Call {
    const WindowCall& entry;
    std::size_t count;
    std::uint32_t arguments[16]{};
    std::uintptr_t wide[12]{};
    std::vector<std::string> in;      // what each argument carries in
    std::vector<bool> present;        // and whether its pointer was not null
    std::vector<std::string> storage; // the native form each argument points to
    std::uint64_t answer{0};
    bool refused{false};
    std::string reason;

    explicit Call(const WindowCall& entry)
        : entry(entry), count(entry.arguments.size()), in(count), present(count), storage(count) {}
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
    if (request.header.kind != MessageKind::WindowCall || index >= calls.size()) {
        reply.opcode = std::int32_t(CallStatus::Refused);
        return;
    }
    Call call(calls[index]);
    const std::vector<char>& payload = request.payload;
    std::size_t offset = 4 * call.count;
    bool whole = payload.size() >= offset;
    if (whole) std::memcpy(call.arguments, payload.data(), offset);
    for (std::size_t i = 0; whole && i < call.count; ++i) {
        bool present = false;
        if (carriesIn(call.entry.arguments[i]))
            whole = readBlob(payload, offset, call.in[i], present);
        call.present[i] = present;
        if (whole && call.entry.arguments[i] == Crossing::ClassIn)
            whole = readBlob(payload, offset, call.storage[i], present);
    }
    if (!whole) refuse(call, "its request was cut short");
    if (!call.refused) carryOut(call);
    if (call.refused) {
        reply.opcode = std::int32_t(CallStatus::Refused);
        if (refusalsTold.insert(call.entry.name).second)
            std::fprintf(stderr, "x86 bridge: the DLL's call of %s is refused: %s\n",
                         call.entry.name, call.reason.c_str());
        written.assign(call.reason.begin(), call.reason.end());
        return;
    }
    reply.opcode = std::int32_t(CallStatus::CarriedOut);
    reply.value = std::int64_t(call.answer);
    for (std::size_t i = 0; i < call.count; ++i) {
        if (!carriesOut(call.entry.arguments[i])) continue;
        if (call.arguments[i] == 0)
            appendAbsent(written);
        else
            appendBlob(written, call.storage[i].data(), std::uint32_t(call.storage[i].size()));
    }
}

void HostWindowSystem::refuse(Call& call, const std::string& reason) {
    if (call.refused) return;
    call.refused = true;
    call.reason = reason;
}

void HostWindowSystem::carryOut(Call& call) {
    if (special(call)) return;
    for (std::size_t i = 0; i < call.count && !call.refused; ++i)
        prepare(call, i);
    if (call.refused) return;
    HMODULE library = LoadLibraryA(call.entry.library);
    auto function = reinterpret_cast<WideFunction>(
        reinterpret_cast<void*>(library ? GetProcAddress(library, call.entry.name) : nullptr));
    if (function == nullptr) return refuse(call, "Wine does not have it");
    const std::uintptr_t* w = call.wide;
    call.answer =
        function(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
    for (std::size_t i = 0; i < call.count && !call.refused; ++i)
        finish(call, i);
    switch (call.entry.answer) {
    case Answer::Handle:
        if (!narrowHandle(call.answer)) refuse(call, "its handle does not fit the DLL's 32 bits");
        break;
    case Answer::Value: call.answer &= 0xFFFFFFFFu; break;
    case Answer::Short: call.answer &= 0xFFFFu; break;
    case Answer::None: call.answer = 0; break;
    case Answer::Result: break;
    }
}

void HostWindowSystem::prepare(Call& call, std::size_t i) {
    const std::uint32_t value = call.arguments[i];
    const std::string& in = call.in[i];
    const bool given = value != 0;
    switch (call.entry.arguments[i]) {
    case Crossing::Value: call.wide[i] = value; break;
    case Crossing::Signed: call.wide[i] = signExtended(value); break;
    case Crossing::Handle: call.wide[i] = widenHandle(value); break;
    case Crossing::WordParameter: call.wide[i] = wholeWord(call.arguments[i - 1], value); break;
    case Crossing::LongParameter:
        call.wide[i] = std::uintptr_t(wholeLong(call.arguments[i - 2], value));
        break;
    case Crossing::Module: call.wide[i] = given ? std::uintptr_t(bridgeModule()) : 0; break;
    case Crossing::Resources: call.wide[i] = given ? std::uintptr_t(resources()) : 0; break;
    case Crossing::Procedure:
        refuse(call, "a procedure crosses only to the functions made for it");
        break;
    case Crossing::Name:
        if (!call.present[i]) {
            call.wide[i] = value; // a number, not a text
            break;
        }
        [[fallthrough]];
    case Crossing::Text:
    case Crossing::CountedText:
    case Crossing::BitsIn:
        call.storage[i] = in;
        if (call.entry.arguments[i] != Crossing::CountedText &&
            call.entry.arguments[i] != Crossing::BitsIn && !in.empty() && in.back() != '\0')
            return refuse(call, "a text came without its end");
        call.wide[i] = call.present[i] ? std::uintptr_t(call.storage[i].data()) : 0;
        break;
    case Crossing::RectIn:
    case Crossing::RectInOut:
    case Crossing::FontIn:
    case Crossing::PenIn:
        if (!call.present[i]) break;
        if (in.size() != structureBytes32(call.entry.arguments[i]))
            return refuse(call, "a structure came with the wrong size");
        std::memcpy(call.room(i, in.size()), in.data(), in.size());
        break;
    case Crossing::RectOut:
    case Crossing::PointOut:
    case Crossing::SizeOut:
        if (given) call.room(i, structureBytes32(call.entry.arguments[i]));
        break;
    case Crossing::PaintOut:
        if (given) call.room(i, sizeof(PAINTSTRUCT));
        break;
    case Crossing::MessageOut:
        if (given) call.room(i, sizeof(MSG));
        break;
    case Crossing::PaintIn: {
        if (!call.present[i] || in.size() != 64) return refuse(call, "a PAINTSTRUCT is missing");
        auto* paint = reinterpret_cast<PAINTSTRUCT*>(call.room(i, sizeof(PAINTSTRUCT)));
        paint->hdc = HDC(widenHandle(word32(in, 0)));
        paint->fErase = BOOL(word32(in, 4));
        std::memcpy(&paint->rcPaint, in.data() + 8, 16);
        paint->fRestore = BOOL(word32(in, 24));
        paint->fIncUpdate = BOOL(word32(in, 28));
        std::memcpy(paint->rgbReserved, in.data() + 32, 32);
        break;
    }
    case Crossing::MessageIn: {
        if (!call.present[i] || in.size() != 28) return refuse(call, "a MSG is missing");
        auto* message = reinterpret_cast<MSG*>(call.room(i, sizeof(MSG)));
        message->hwnd = HWND(widenHandle(word32(in, 0)));
        message->message = word32(in, 4);
        message->wParam = word32(in, 8);
        message->lParam = LPARAM(signExtended(word32(in, 12)));
        message->time = word32(in, 16);
        std::memcpy(&message->pt, in.data() + 20, 8);
        // The message the DLL was given, passed on unchanged: its whole parameters.
        if (message->hwnd == lastPeeked.hwnd && message->message == lastPeeked.message &&
            std::uint32_t(message->wParam) == std::uint32_t(lastPeeked.wParam) &&
            std::uint32_t(message->lParam) == std::uint32_t(lastPeeked.lParam))
            *message = lastPeeked;
        break;
    }
    case Crossing::BrushIn: {
        if (!call.present[i] || in.size() != 12) return refuse(call, "a LOGBRUSH is missing");
        auto* brush = reinterpret_cast<LOGBRUSH*>(call.room(i, sizeof(LOGBRUSH)));
        brush->lbStyle = word32(in, 0);
        brush->lbColor = word32(in, 4);
        brush->lbHatch = word32(in, 8);
        break;
    }
    case Crossing::ObjectOut: {
        if (!given) break;
        const std::int32_t size = std::max(std::int32_t(call.arguments[i - 1]), 0);
        // A bitmap's description has a pointer, and so another size here.
        if (GetObjectType(HGDIOBJ(call.wide[0])) == OBJ_BITMAP) {
            call.room(i, sizeof(BITMAP));
            call.wide[i - 1] = sizeof(BITMAP);
        } else {
            call.room(i, std::size_t(size));
        }
        break;
    }
    case Crossing::TextBuffer:
        if (given)
            call.room(i, std::min<std::size_t>(
                             std::size_t(std::max(std::int32_t(call.arguments[i + 1]), 0)),
                             LargestBuffer));
        break;
    case Crossing::ClassIn: refuse(call, "a class crosses only to RegisterClassA"); break;
    case Crossing::Refused:
        if (given)
            refuse(call, "it takes a COM object or memory of the DLL's, which does not cross yet");
        break;
    }
}

void HostWindowSystem::finish(Call& call, std::size_t i) {
    if (call.arguments[i] == 0) return;
    std::string& room = call.storage[i];
    switch (call.entry.arguments[i]) {
    case Crossing::PaintOut: {
        PAINTSTRUCT paint;
        std::memcpy(&paint, room.data(), sizeof paint);
        if (!narrowHandle(std::uint64_t(paint.hdc)))
            return refuse(call, "its device context does not fit the DLL's 32 bits");
        room.assign(64, '\0');
        put32(&room[0], std::uint32_t(std::uintptr_t(paint.hdc)));
        put32(&room[4], std::uint32_t(paint.fErase));
        std::memcpy(&room[8], &paint.rcPaint, 16);
        put32(&room[24], std::uint32_t(paint.fRestore));
        put32(&room[28], std::uint32_t(paint.fIncUpdate));
        std::memcpy(&room[32], paint.rgbReserved, 32);
        break;
    }
    case Crossing::MessageOut: {
        MSG message;
        std::memcpy(&message, room.data(), sizeof message);
        if (call.answer != 0) lastPeeked = message;
        if (!narrowHandle(std::uint64_t(message.hwnd)))
            return refuse(call, "its window does not fit the DLL's 32 bits");
        room.assign(28, '\0');
        put32(&room[0], std::uint32_t(std::uintptr_t(message.hwnd)));
        put32(&room[4], message.message);
        put32(&room[8], std::uint32_t(message.wParam));
        put32(&room[12], std::uint32_t(message.lParam));
        put32(&room[16], message.time);
        std::memcpy(&room[20], &message.pt, 8);
        break;
    }
    case Crossing::ObjectOut: {
        if (room.size() != sizeof(BITMAP)) {
            room.resize(std::min<std::size_t>(room.size(), std::uint32_t(call.answer)));
            break;
        }
        BITMAP bitmap;
        std::memcpy(&bitmap, room.data(), sizeof bitmap);
        room.assign(24, '\0');
        put32(&room[0], std::uint32_t(bitmap.bmType));
        put32(&room[4], std::uint32_t(bitmap.bmWidth));
        put32(&room[8], std::uint32_t(bitmap.bmHeight));
        put32(&room[12], std::uint32_t(bitmap.bmWidthBytes));
        std::memcpy(&room[16], &bitmap.bmPlanes, 2);
        std::memcpy(&room[18], &bitmap.bmBitsPixel, 2);
        // bmBits stays null: the bits live in this process.
        const std::uint32_t asked = std::uint32_t(std::max(std::int32_t(call.arguments[i - 1]), 0));
        room.resize(std::min<std::size_t>(24, asked));
        if (call.answer != 0) call.answer = room.size();
        break;
    }
    default: break;
    }
}

bool HostWindowSystem::special(Call& call) {
    const std::string name = call.entry.name;
    const bool procedureIndex = std::int32_t(call.arguments[1]) == ProcedureIndex;
    if (name == "RegisterClassA") return registerClass(call), true;
    if (name == "CallWindowProcA") return callProcedure(call), true;
    if ((name == "GetWindowLongA" || name == "SetWindowLongA") && procedureIndex)
        return setProcedure(call), true;
    return false;
}

void HostWindowSystem::registerClass(Call& call) {
    const std::string& fields = call.in[0];
    const std::string& name = call.storage[0];
    if (!call.present[0] || fields.size() != 40) return refuse(call, "its WNDCLASSA is missing");
    if (name.empty() || name.back() != '\0') return refuse(call, "its class has no name");
    if (word32(fields, 32) != 0) return refuse(call, "a class menu does not cross");
    WNDCLASSA native{};
    native.style = word32(fields, 0);
    native.lpfnWndProc = &HostWindowSystem::nativeProcedure;
    native.cbClsExtra = std::int32_t(word32(fields, 8));
    native.cbWndExtra = std::int32_t(word32(fields, 12));
    native.hInstance = bridgeModule();
    native.hIcon = HICON(widenHandle(word32(fields, 20)));
    native.hCursor = HCURSOR(widenHandle(word32(fields, 24)));
    native.hbrBackground = HBRUSH(widenHandle(word32(fields, 28)));
    native.lpszClassName = name.c_str();
    call.answer = RegisterClassA(&native);
    if (call.answer != 0) {
        std::lock_guard<std::mutex> guard(ownersLock);
        classes[lower(name.c_str())] = Owner{this, word32(fields, 4)};
    }
}

std::uint32_t HostWindowSystem::tokenFor(WNDPROC procedure) {
    if (procedure == nullptr) return 0;
    auto found = std::find(tokens.begin(), tokens.end(), procedure);
    if (found == tokens.end()) found = tokens.insert(tokens.end(), procedure);
    return TokenBase + TokenSpacing * std::uint32_t(found - tokens.begin());
}

WNDPROC HostWindowSystem::nativeFor(std::uint32_t token) const {
    const std::size_t index = (token - TokenBase) / TokenSpacing;
    return token >= TokenBase && index < tokens.size() ? tokens[index] : nullptr;
}

void HostWindowSystem::setProcedure(Call& call) {
    HWND window = HWND(widenHandle(call.arguments[0]));
    auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    call.answer = current == &HostWindowSystem::nativeProcedure ? ownerOf(window).procedure
                                                                : tokenFor(current);
    if (std::string(call.entry.name) != "SetWindowLongA") return;
    const std::uint32_t chosen = call.arguments[2];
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
        subclassed[window] = Owner{this, chosen};
    }
    if (current != &HostWindowSystem::nativeProcedure)
        SetWindowLongPtrA(window, GWLP_WNDPROC, LONG_PTR(&HostWindowSystem::nativeProcedure));
}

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
    if (dllResources == nullptr)
        dllResources = LoadLibraryExA(dllPath.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    return dllResources;
}

LRESULT CALLBACK HostWindowSystem::nativeProcedure(HWND window, UINT message, WPARAM wordParameter,
                                                   LPARAM longParameter) {
    const Owner owner = ownerOf(window);
    if (owner.system == nullptr || owner.procedure == 0)
        return DefWindowProcA(window, message, wordParameter, longParameter);
    LRESULT answer =
        owner.system->callEmulated(owner.procedure, window, message, wordParameter, longParameter);
    if (message == WM_NCDESTROY) {
        std::lock_guard<std::mutex> guard(ownersLock);
        subclassed.erase(window);
    }
    return answer;
}

LRESULT HostWindowSystem::callEmulated(std::uint32_t procedure, HWND window, UINT message,
                                       WPARAM wordParameter, LPARAM longParameter) {
    if (!link.alive() || !narrowHandle(std::uint64_t(window)))
        return DefWindowProcA(window, message, wordParameter, longParameter);
    char payload[28];
    const std::uint64_t handle = std::uint64_t(window);
    const std::uint64_t word = wordParameter;
    const std::uint64_t wide = std::uint64_t(longParameter);
    std::memcpy(payload, &handle, 8);
    std::memcpy(payload + 8, &message, 4);
    std::memcpy(payload + 12, &word, 8);
    std::memcpy(payload + 20, &wide, 8);
    MessageHeader request;
    request.kind = MessageKind::Procedure;
    request.value = procedure;
    frames.push_back(Frame{message, wordParameter, longParameter});
    std::vector<char> answer;
    const MessageHeader reply = link.call(request, payload, sizeof payload, answer);
    frames.pop_back();
    // The DLL's procedure did not run (the DLL stopped, or the link is gone).
    if (!answer.empty() || !link.alive())
        return DefWindowProcA(window, message, wordParameter, longParameter);
    return LRESULT(std::intptr_t(std::int32_t(reply.value)));
}
