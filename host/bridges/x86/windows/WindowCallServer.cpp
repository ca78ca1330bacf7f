/*
 * Carries out the emulated DLL's window and COM calls in this process. serve decodes a request's
 * 32-bit arguments and the bytes they carry in. carryOut either answers the call in the bridge
 * itself (Release, class and drop-target registration, window procedures) or prepares each
 * argument, calls Wine's function or the object's method with twelve pointer-sized arguments, and
 * then has finish narrow what came back. Any step can refuse the call: the first reason is kept,
 * printed once per function on stderr, and sent back in place of results.
 */
#include "WindowCallServer.h"

#include "EmulatedDropTarget.h"
#include "Payload.h"
#include "StructureTranslation.h"
#include "WideValues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// No text buffer a window call fills is larger.
constexpr std::size_t LargestBuffer = 1u << 20;
// GWL_WNDPROC, which 32-bit code passes to GetWindowLongA and SetWindowLongA.
constexpr std::int32_t ProcedureIndex = -4;

using WideFunction = std::uintptr_t(WINAPI*)(std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                             std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                             std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                             std::uintptr_t, std::uintptr_t, std::uintptr_t);

// Wine's function for a call: a method's from the native object's virtual table.
WideFunction functionFor(const WindowCall& entry, std::size_t index, std::uintptr_t self) {
    // For a method, argument 0 is already the native object, whose first word points at its
    // virtual table.
    if (isMethod(entry)) {
        void** table = *reinterpret_cast<void***>(self);
        return reinterpret_cast<WideFunction>(table[methodSlot(index)]);
    }
    // LoadLibraryA is called on every call. A missing library or name gives null, and carryOut
    // turns that into a refusal.
    HMODULE library = LoadLibraryA(entry.library);
    return reinterpret_cast<WideFunction>(
        reinterpret_cast<void*>(library ? GetProcAddress(library, entry.name) : nullptr));
}
} // namespace

// Scratch space for one request. It holds the DLL's raw argument words, their native forms, and
// for each argument the bytes carried in plus the storage its native pointer aims at. A storage
// string must not be resized while its pointer in wide is still to be used.
struct WindowCallServer::Call {
    std::size_t index;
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
    std::string locked; // a locked block's bytes

    explicit Call(std::size_t index)
        : index(index), entry(windowCalls()[index]), count(entry.arguments.size()), in(count),
          present(count), storage(count) {}
    // Gives argument i zero-filled room of `bytes` and points its native argument at the start. A
    // later call for the same i replaces both.
    char* room(std::size_t i, std::size_t bytes) {
        storage[i].assign(bytes, '\0');
        wide[i] = std::uintptr_t(storage[i].data());
        return storage[i].data();
    }
    template <class Native> void place(std::size_t i, const Native& native) {
        std::memcpy(room(i, sizeof native), &native, sizeof native);
    }
    // The 32-bit structure argument `i` carries in; false when it is missing or cut.
    template <class Narrow> bool take(std::size_t i, Narrow& narrow) const {
        return present[i] && readWhole(in[i], narrow);
    }
    // Reads a native value back from argument i's room after the call. makeRoom gives each out
    // kind read this way at least sizeof(Native) bytes.
    template <class Native> Native stored(std::size_t i) const {
        Native native;
        std::memcpy(&native, storage[i].data(), sizeof native);
        return native;
    }
};

WindowCallServer::WindowCallServer(RemoteLink& link, const std::string& dll)
    : dllPath(dll), procedures(link), objects(link) {}

void WindowCallServer::serve(const Message& request, MessageHeader& reply,
                             std::vector<char>& written) {
    // The index picks the entry in windowCalls(). An index out of range, or any other message
    // kind, is refused with no reason text.
    const std::size_t index = std::size_t(request.header.index);
    if (request.header.kind != MessageKind::WindowCall || index >= windowCalls().size()) {
        reply.opcode = std::int32_t(CallStatus::Refused);
        return;
    }
    Call call(index);
    PayloadReader in(request.payload);
    bool whole = true;
    // The payload holds every argument word first. Then, for each argument, comes its carried-in
    // blob, and for a ClassIn argument a second blob read straight into storage, which
    // registerClass uses as the class name.
    for (std::size_t i = 0; whole && i < call.count; ++i)
        whole = in.word32(call.arguments[i]);
    for (std::size_t i = 0; whole && i < call.count; ++i) {
        bool present = false;
        if (carriesIn(call.entry.arguments[i])) whole = in.blob(call.in[i], present);
        call.present[i] = present;
        if (whole && call.entry.arguments[i] == Crossing::ClassIn)
            whole = in.blob(call.storage[i], present);
    }
    if (!whole) refuse(call, "its request was cut short");
    if (!call.refused) carryOut(call);
    if (call.refused) {
        reply.opcode = std::int32_t(CallStatus::Refused);
        const std::string shown = isMethod(call.entry)
                                      ? std::string(call.entry.library) + "::" + call.entry.name
                                      : std::string(call.entry.name);
        // A refused function is printed to stderr only the first time, but the reason goes back to
        // the DLL every time.
        if (refusalsReported.insert(shown).second)
            std::fprintf(stderr, "x86 bridge: the DLL's call of %s is refused: %s\n", shown.c_str(),
                         call.reason.c_str());
        written.assign(call.reason.begin(), call.reason.end());
        return;
    }
    reply.opcode = std::int32_t(CallStatus::CarriedOut);
    reply.value = std::int64_t(call.answer);
    PayloadWriter out(written);
    for (std::size_t i = 0; i < call.count; ++i) {
        if (!carriesOut(call.entry.arguments[i])) continue;
        // An out argument the DLL passed as null is marked absent, so the reply keeps one entry
        // per out argument in order.
        if (call.arguments[i] == 0)
            out.absent();
        else
            out.blob(call.storage[i].data(), std::uint32_t(call.storage[i].size()));
    }
    // A locked block's bytes follow the out arguments, and only when the lock succeeded.
    if (call.entry.answer == Answer::Locked && call.answer != 0)
        out.blob(call.locked.data(), std::uint32_t(call.locked.size()));
}

void WindowCallServer::refuse(Call& call, const std::string& reason) {
    if (call.refused) return;
    call.refused = true;
    call.reason = reason;
}

void WindowCallServer::carryOut(Call& call) {
    // A call the bridge answers itself skips the widening and the Wine call entirely.
    if (carryOutInBridge(call)) return;
    for (std::size_t i = 0; i < call.count && !call.refused; ++i)
        prepare(call, i);
    if (call.refused) return;
    // A buffer's size, as the function sees it, is the room it really has here.
    for (std::size_t i = 0; i + 1 < call.count; ++i) {
        const Crossing crossing = call.entry.arguments[i];
        if ((crossing == Crossing::TextBuffer || crossing == Crossing::WideBuffer) &&
            call.arguments[i] != 0)
            call.wide[i + 1] = call.storage[i].size() / (crossing == Crossing::WideBuffer ? 2 : 1);
    }
    // For a method, wide[0] must already hold the native object, which prepare put there from the
    // This token.
    WideFunction function = functionFor(call.entry, call.index, call.wide[0]);
    if (function == nullptr) return refuse(call, "Wine does not have it");
    const std::uintptr_t* w = call.wide;
    call.answer =
        function(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
    // finish stops at the first refusal, but by then the function has already run.
    for (std::size_t i = 0; i < call.count && !call.refused; ++i)
        finish(call, i);
    // A handle must narrow. Value keeps 32 bits and Short keeps 16 (0x12345 becomes 0x2345).
    // Result keeps the whole value, which handOut or handOutMedium may already have changed.
    switch (call.entry.answer) {
    case Answer::Handle:
        if (!narrowHandle(call.answer)) refuse(call, "its handle does not fit the DLL's 32 bits");
        break;
    case Answer::Value: call.answer &= 0xFFFFFFFFu; break;
    case Answer::Short: call.answer &= 0xFFFFu; break;
    case Answer::None: call.answer = 0; break;
    case Answer::Result: break;
    case Answer::Locked: {
        // The answer is the locked pointer. The whole block is copied (argument 0 is the block,
        // sized by GlobalSize), and the DLL learns only 1 or 0.
        const void* bytes = reinterpret_cast<const void*>(call.answer);
        if (bytes)
            call.locked.assign(static_cast<const char*>(bytes), GlobalSize(HGLOBAL(call.wide[0])));
        call.answer = bytes != nullptr;
        break;
    }
    }
}

void WindowCallServer::prepare(Call& call, std::size_t i) {
    // Each argument is tried as a value, then as carried-in data, and otherwise given room for
    // output. A kind none of them handles keeps a zero native argument.
    if (!widenValue(call, i) && !translateIn(call, i)) makeRoom(call, i);
}

// The arguments that are values, handles and tokens; false for the others.
bool WindowCallServer::widenValue(Call& call, std::size_t i) {
    const std::uint32_t value = call.arguments[i];
    const bool given = value != 0;
    switch (call.entry.arguments[i]) {
    case Crossing::Value: call.wide[i] = value; break;
    case Crossing::Signed: call.wide[i] = signExtended(value); break;
    case Crossing::Handle: call.wide[i] = widenHandle(value); break;
    // These rebuild the whole native parameters from the message word one or two places earlier,
    // so an entry must keep the message at that distance.
    case Crossing::WordParameter:
        call.wide[i] = WindowProcedures::wholeWord(call.arguments[i - 1], value);
        break;
    case Crossing::LongParameter:
        call.wide[i] = std::uintptr_t(WindowProcedures::wholeLong(call.arguments[i - 2], value));
        break;
    // Any non-zero module or resource handle of the DLL's stands for this bridge's module or for
    // the DLL loaded as data; zero stays zero.
    case Crossing::Module: call.wide[i] = given ? std::uintptr_t(bridgeModule()) : 0; break;
    case Crossing::Resources: call.wide[i] = given ? std::uintptr_t(resources()) : 0; break;
    case Crossing::Procedure:
        refuse(call, "a procedure crosses only to the functions made for it");
        break;
    // The token becomes its native object. An unknown or forgotten token gives null, and the call
    // is refused.
    case Crossing::This:
        call.wide[i] = std::uintptr_t(objects.object(value));
        if (call.wide[i] == 0) refuse(call, "it was called on an object the bridge does not hold");
        break;
    case Crossing::MemoryBlock:
    case Crossing::BlockUnlock: {
        HGLOBAL block = objects.block(value);
        if (block == nullptr) {
            refuse(call, "its block is none the bridge handed out");
            break;
        }
        call.wide[i] = std::uintptr_t(block);
        // What the DLL wrote into its copy goes back before the block is unlocked.
        if (call.entry.arguments[i] == Crossing::BlockUnlock && call.present[i]) {
            if (void* bytes = GlobalLock(block)) {
                const std::string& copy = call.in[i];
                std::memcpy(bytes, copy.data(),
                            std::min<std::size_t>(copy.size(), GlobalSize(block)));
                GlobalUnlock(block);
            }
        }
        break;
    }
    case Crossing::ClassIn: refuse(call, "a class crosses only to RegisterClassA"); break;
    case Crossing::DropTarget:
        refuse(call, "a drop target crosses only to RegisterDragDrop");
        break;
    // The call is refused only when the DLL passes something; a null pointer goes through as zero.
    case Crossing::Refused:
        if (given)
            refuse(call, "it takes a COM object or memory of the DLL's, which does not cross yet");
        break;
    default: return false;
    }
    return true;
}

// The texts and structures an argument carries in; false for the other arguments.
bool WindowCallServer::translateIn(Call& call, std::size_t i) {
    const Crossing crossing = call.entry.arguments[i];
    const std::string& in = call.in[i];
    switch (crossing) {
    case Crossing::Name:
        if (!call.present[i]) {
            call.wide[i] = call.arguments[i]; // a number, not a text
            break;
        }
        [[fallthrough]];
    case Crossing::Text:
    case Crossing::CountedText:
    case Crossing::BitsIn:
        // CountedText and BitsIn need no zero at their end, but the other kinds must end in one.
        // An absent pointer stays null.
        call.storage[i] = in;
        if (crossing != Crossing::CountedText && crossing != Crossing::BitsIn && !in.empty() &&
            in.back() != '\0')
            refuse(call, "a text came without its end");
        else
            call.wide[i] = call.present[i] ? std::uintptr_t(call.storage[i].data()) : 0;
        break;
    case Crossing::WideText:
        if (!call.present[i]) break;
        // A wide text needs an even size of at least 2 bytes whose last two bytes are zero, like 6
        // bytes ending 00 00.
        if (in.size() < 2 || in.size() % 2 != 0 || in[in.size() - 1] != 0 || in[in.size() - 2] != 0)
            refuse(call, "a wide text came without its end");
        else
            call.wide[i] = std::uintptr_t(call.storage[i].assign(in).data());
        break;
    case Crossing::RectIn:
    case Crossing::RectInOut:
    case Crossing::FontIn:
    case Crossing::PenIn:
    case Crossing::GuidIn:
        if (!call.present[i]) break;
        // These structures have the same layout in both worlds, so once their size checks out they
        // are copied as they are.
        if (in.size() != structureBytes32(crossing))
            refuse(call, "a structure came with the wrong size");
        else
            std::memcpy(call.room(i, in.size()), in.data(), in.size());
        break;
    case Crossing::PaintIn: {
        Paint32 narrow;
        // The comma form returns true, so prepare does not go on to makeRoom after the refusal.
        if (!call.take(i, narrow)) return refuse(call, "a PAINTSTRUCT is missing"), true;
        call.place(i, widened(narrow));
        break;
    }
    case Crossing::MessageIn: {
        Message32 narrow;
        if (!call.take(i, narrow)) return refuse(call, "a MSG is missing"), true;
        // The message the DLL was given, passed on unchanged: its whole parameters.
        MSG message = widened(narrow);
        // This pairs with peeked in finish, which records a message when it is handed to the DLL.
        WindowProcedures::restorePeeked(message);
        call.place(i, message);
        break;
    }
    case Crossing::BrushIn: {
        Brush32 narrow;
        if (!call.take(i, narrow)) return refuse(call, "a LOGBRUSH is missing"), true;
        call.place(i, widened(narrow));
        break;
    }
    case Crossing::FormatIn: {
        Format32 narrow;
        if (!call.take(i, narrow)) return refuse(call, "a FORMATETC is missing"), true;
        if (narrow.targetDevice != 0) return refuse(call, "a target device does not cross"), true;
        call.place(i, widened(narrow));
        break;
    }
    case Crossing::MediumIn: {
        Medium32 narrow;
        if (!call.take(i, narrow)) return refuse(call, "a STGMEDIUM is missing"), true;
        STGMEDIUM medium{};
        // The medium is placed even when it is not held, so the argument still has native storage;
        // the refusal then stops the call.
        const bool held = objects.mediumIn(narrow, medium);
        call.place(i, medium);
        if (!held) refuse(call, "its medium holds what the bridge did not hand out");
        break;
    }
    default: return false;
    }
    return true;
}

// Room for what an argument's pointer receives.
void WindowCallServer::makeRoom(Call& call, std::size_t i) {
    // A null out pointer gets no room, so its native argument stays 0 and the function receives
    // null.
    if (call.arguments[i] == 0) return;
    const Crossing crossing = call.entry.arguments[i];
    switch (crossing) {
    case Crossing::RectOut:
    case Crossing::PointOut:
    case Crossing::SizeOut:
    case Crossing::GuidOut:
    case Crossing::FindDataOut: call.room(i, structureBytes32(crossing)); break;
    case Crossing::PaintOut: call.room(i, sizeof(PAINTSTRUCT)); break;
    case Crossing::MessageOut: call.room(i, sizeof(MSG)); break;
    case Crossing::InterfaceOut: call.room(i, sizeof(void*)); break;
    case Crossing::MediumOut: call.room(i, sizeof(STGMEDIUM)); break;
    case Crossing::ObjectOut:
        // A bitmap's description has a pointer, and so another size here.
        if (GetObjectType(HGDIOBJ(call.wide[0])) == OBJ_BITMAP) {
            call.room(i, sizeof(BITMAP));
            call.wide[i - 1] = sizeof(BITMAP);
        } else {
            // A negative count is taken as 0.
            call.room(i, std::size_t(std::max(std::int32_t(call.arguments[i - 1]), 0)));
        }
        break;
    case Crossing::TextBuffer:
    case Crossing::WideBuffer: {
        const std::size_t unit = crossing == Crossing::WideBuffer ? 2 : 1;
        // The count is the argument after the buffer; a negative count becomes 0, and the room is
        // capped.
        call.room(i, std::min(std::size_t(std::max(std::int32_t(call.arguments[i + 1]), 0)) * unit,
                              LargestBuffer));
        break;
    }
    default: break;
    }
}

void WindowCallServer::finish(Call& call, std::size_t i) {
    // An out argument the DLL passed as null has nothing to narrow.
    if (call.arguments[i] == 0) return;
    std::string& room = call.storage[i];
    switch (call.entry.arguments[i]) {
    case Crossing::PaintOut: {
        Paint32 narrow;
        if (!narrowed(call.stored<PAINTSTRUCT>(i), narrow))
            return refuse(call, "its device context does not fit the DLL's 32 bits");
        room = bytesOf(narrow);
        break;
    }
    case Crossing::MessageOut: {
        const MSG message = call.stored<MSG>(i);
        // Only a message actually retrieved, shown by a non-zero answer, is recorded as peeked.
        if (call.answer != 0) WindowProcedures::peeked(message);
        Message32 narrow;
        if (!narrowed(message, narrow))
            return refuse(call, "its window does not fit the DLL's 32 bits");
        room = bytesOf(narrow);
        break;
    }
    case Crossing::ObjectOut: {
        // For anything other than a bitmap, the answer is the number of bytes written, so room 100
        // with answer 24 sends back 24 bytes.
        if (room.size() != sizeof(BITMAP)) {
            room.resize(std::min<std::size_t>(room.size(), std::uint32_t(call.answer)));
            break;
        }
        room = bytesOf(narrowed(call.stored<BITMAP>(i)));
        // The DLL gets no more of the Bitmap32 than it asked room for, and a successful answer
        // becomes the bytes given: asking for 16 gives 16.
        const std::uint32_t asked = std::uint32_t(std::max(std::int32_t(call.arguments[i - 1]), 0));
        room.resize(std::min<std::size_t>(sizeof(Bitmap32), asked));
        if (call.answer != 0) call.answer = room.size();
        break;
    }
    case Crossing::InterfaceOut: {
        // Of the interface the argument before asked for.
        GUID asked{};
        // The interface id is read from the argument before, whose GUID bytes were copied into its
        // storage.
        readWhole(call.storage[i - 1], asked);
        room = bytesOf(objects.handOut(call.stored<IUnknown*>(i), asked, call.answer));
        break;
    }
    case Crossing::MediumOut: {
        STGMEDIUM medium = call.stored<STGMEDIUM>(i);
        room = bytesOf(objects.handOutMedium(medium, call.answer));
        break;
    }
    case Crossing::MediumIn: {
        Medium32 narrow{};
        // The 32-bit medium is read again from its carried-in bytes, so that its tokens can be
        // ended after the call.
        readWhole(call.in[i], narrow);
        objects.mediumReleased(narrow);
        break;
    }
    default: break;
    }
}

bool WindowCallServer::carryOutInBridge(Call& call) {
    const std::string name = call.entry.name;
    if (isMethod(call.entry)) {
        // Of the methods, only Release is handled by the bridge itself: it ends the token and its
        // single native reference instead of calling the object.
        if (methodSlot(call.index) != ReleaseSlot) return false;
        if (!objects.release(call.arguments[0]))
            refuse(call, "it was called on an object the bridge does not hold");
        return true;
    }
    const std::uint32_t* arguments = call.arguments;
    // Argument 1 is read as an index for every function here, but it is used only for
    // GetWindowLongA and SetWindowLongA; with any other index, these go to Wine.
    const bool procedureIndex = std::int32_t(arguments[1]) == ProcedureIndex;
    if (name == "RegisterClassA") {
        registerClass(call);
    } else if (name == "RegisterDragDrop") {
        registerDropTarget(call);
    } else if (name == "CallWindowProcA") {
        // The DLL's procedure value goes to WindowProcedures as it is, together with the widened
        // window.
        call.answer =
            std::uint64_t(procedures.callProcedure(arguments[0], HWND(widenHandle(arguments[1])),
                                                   arguments[2], arguments[3], arguments[4]));
    } else if (name == "GetWindowLongA" && procedureIndex) {
        call.answer = procedures.procedureOf(HWND(widenHandle(arguments[0])));
    } else if (name == "SetWindowLongA" && procedureIndex) {
        call.answer = procedures.setProcedure(HWND(widenHandle(arguments[0])), arguments[2]);
    } else {
        return false;
    }
    return true;
}

void WindowCallServer::registerClass(Call& call) {
    Class32 fields;
    const std::string& name = call.storage[0];
    // The class name arrived as the second ClassIn blob in storage[0], and it must end in a zero.
    if (!call.take(0, fields)) return refuse(call, "its WNDCLASSA is missing");
    if (name.empty() || name.back() != '\0') return refuse(call, "its class has no name");
    if (fields.menuName != 0) return refuse(call, "a class menu does not cross");
    call.answer = procedures.registerClass(fields, name.c_str());
}

void WindowCallServer::registerDropTarget(Call& call) {
    HWND window = HWND(widenHandle(call.arguments[0]));
    // A null target goes straight to RegisterDragDrop.
    if (call.arguments[1] == 0) {
        call.answer = std::uint32_t(RegisterDragDrop(window, nullptr));
        return;
    }
    auto* target = new EmulatedDropTarget(objects, call.arguments[1]);
    call.answer = std::uint32_t(RegisterDragDrop(window, target));
    // This drops the reference held here once RegisterDragDrop has been given the target.
    target->Release();
}

HMODULE WindowCallServer::resources() {
    // The DLL is loaded once, as a data file and image resource, so its entry point does not run
    // here; later calls reuse the handle.
    if (dllResources == nullptr)
        dllResources = LoadLibraryExA(dllPath.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    return dllResources;
}
