/*
 * Binds the emulated DLL's imports to addresses in the emulator. Each library-and-name pair is
 * looked up once, in the window-call table when a window system is present, then among the C
 * runtime's exported data, then in the combined KERNEL32 and C runtime function tables. The
 * resulting native stub or data address is cached in `bound`. The constructor prepares emulated
 * memory that the handlers share through SystemState: errno, the locale texts, an lconv and three
 * stream records. Watched functions are wrapped so that each call adds to whatever WatchedCalls
 * countInto last installed.
 */
#include "SystemImports.h"

#include "SystemFunctions.h"
#include "TokenRanges.h"
#include "WindowCalls.h"
#include "WindowSystem.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <thread>
#include <utility>

namespace {

// A library's position in this list picks its handle in SystemLibraryHandles, so libraryHandle and
// procAddress map between names and handles by index; the static_assert keeps every position
// within the handles available.
constexpr const char* SystemLibraries[] = {"KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL",
                                           "GDI32.DLL",    "OLE32.DLL",  "SHELL32.DLL"};
static_assert(std::size(SystemLibraries) <= SystemLibraryHandles.count);

// Library names are compared in upper case, so "kernel32.dll" and "KERNEL32.DLL" find the same
// entry; the cast to unsigned char keeps toupper defined for bytes above 127.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// Only the C runtime's functions leave their arguments for the caller to pop, so bindName makes
// their stubs pop nothing.
bool isCdeclLibrary(const std::string& library) { return upper(library) == "MSVCRT.DLL"; }

// Built on the first call and kept: the KERNEL32 entries first, then the C runtime's, searched
// linearly by findEntry.
const std::vector<SystemFunction>& table() {
    static const std::vector<SystemFunction> functions = [] {
        std::vector<SystemFunction> all = kernelFunctions();
        const std::vector<SystemFunction> runtime = runtimeFunctions();
        all.insert(all.end(), runtime.begin(), runtime.end());
        return all;
    }();
    return functions;
}

// The implemented functions a real-time audio path must not call, as zubhost's own watch counts
// them in a native plug-in: the heap, locks and waits, sleeps, and output to a stream or a
// debugger (writes that may block).
constexpr const char* WatchedFunctions[] = {"malloc",
                                            "calloc",
                                            "realloc",
                                            "_strdup",
                                            "free",
                                            "EnterCriticalSection",
                                            "TryEnterCriticalSection",
                                            "_lock",
                                            "WaitForSingleObject",
                                            "WaitForMultipleObjects",
                                            "Sleep",
                                            "OutputDebugStringA",
                                            "printf",
                                            "fprintf",
                                            "vfprintf",
                                            "fputs",
                                            "fputc",
                                            "fwrite"};
// A watched name's slot indexes WatchedCalls' fixed array, and add does not check bounds, so the
// list must not outgrow Capacity.
static_assert(std::size(WatchedFunctions) <= WatchedCalls::Capacity);

// The function's place among the watched ones; the list's length for any other.
std::size_t watchedSlot(const std::string& name) {
    // find_if gives the end when nothing matches, so an unwatched name gets
    // std::size(WatchedFunctions), 18 for the names listed, which bindName reads as not watched.
    return std::size_t(std::find_if(std::begin(WatchedFunctions), std::end(WatchedFunctions),
                                    [&](const char* watched) { return name == watched; }) -
                       std::begin(WatchedFunctions));
}

// Data the C runtime exports: the largest multibyte character and the standard streams.
constexpr const char* DataImports[] = {"__mb_cur_max", "_iob"};

// The other functions of the table of window calls stop the call: only a real window system
// carries them out.
const SystemFunction WindowCallStub{"", "", ImportCoverage::Unavailable, 0, nullptr};

// The library is matched in upper case but the name exactly; a name that only the window-call
// table knows gets the shared stub, whose null handler makes bindName stop the call.
const SystemFunction* findEntry(const std::string& library, const std::string& name) {
    const std::string key = upper(library);
    for (const SystemFunction& entry : table())
        if (key == entry.library && name == entry.name) return &entry;
    return windowCallIndex(library, name) >= 0 ? &WindowCallStub : nullptr;
}

// Only the C runtime's data count, matched by exact name, so "_IOB" is not data.
bool isData(const std::string& library, const std::string& name) {
    return upper(library) == "MSVCRT.DLL" &&
           std::find_if(std::begin(DataImports), std::end(DataImports),
                        [&](const char* data) { return name == data; }) != std::end(DataImports);
}

} // namespace

SystemImports::SystemImports(Emulator& cpu, ModuleDirectory& modules, WindowSystem* windows)
    : cpu(cpu), windows(windows), state(std::make_unique<SystemState>(SystemState{modules, cpu})) {
    // errno lives in emulated memory so the DLL can reach it through a pointer; it starts at 0.
    state->errnoAddress = cpu.allocate(4);
    cpu.write32(state->errnoAddress, 0);
    // "C", then the text strerror gives for every error.
    state->localeName = cpu.storeText(std::string("C\0unknown error", 16));
    // An lconv whose decimal point is "." and whose other texts are empty.
    state->lconvAddress = cpu.allocate(64);
    // Zeroing the whole 64 bytes leaves every lconv field past the four pointers set below reading
    // as zero.
    std::memset(cpu.pointer(state->lconvAddress, 64), 0, 64);
    const std::uint32_t point = cpu.storeText(".");
    // The string given to storeText holds 16 bytes: "C", a zero, "unknown error" and the literal's
    // own terminator, so localeName + 1 is the zero after "C", an empty text.
    const std::uint32_t empty = state->localeName + 1;
    // Field 0 gets "."; fields 1 to 3 get the empty text, field 2 for example at lconvAddress + 8.
    for (std::uint32_t field = 0; field < 4; ++field)
        cpu.write32(state->lconvAddress + 4 * field, field == 0 ? point : empty);
    // Three zeroed records of FileRecordSize bytes, 96 in all; the _iob import binds to this same
    // address, so the DLL and the runtime handlers see the same streams.
    state->streams = cpu.allocate(3 * FileRecordSize);
    std::memset(cpu.pointer(state->streams, 3 * FileRecordSize), 0, 3 * FileRecordSize);
}

SystemImports::~SystemImports() = default;

// Only slots with a nonzero count appear, in the list's order, for example "malloc 3\nfree 3\n";
// an empty text means no watched call.
std::string WatchedCalls::describe() const {
    std::string text;
    for (std::size_t slot = 0; slot < std::size(WatchedFunctions); ++slot)
        if (counts[slot] > 0)
            text += std::string(WatchedFunctions[slot]) + " " + std::to_string(counts[slot]) + "\n";
    return text;
}

// The wrappers read state->counting on every call, so the new target applies at once; the old one
// is answered so a caller can put it back.
WatchedCalls* SystemImports::countInto(WatchedCalls* calls) {
    return std::exchange(state->counting, calls);
}

// Data imports count as implemented though they are not functions; a pair that no table knows is
// Missing.
ImportCoverage SystemImports::coverage(const std::string& library, const std::string& name) {
    if (isData(library, name)) return ImportCoverage::Implemented;
    const SystemFunction* entry = findEntry(library, name);
    return entry == nullptr ? ImportCoverage::Missing : entry->coverage;
}

// An import by ordinal has no name to look up, so it throws before anything is bound.
std::uint32_t SystemImports::bind(const PeImport& import) {
    if (import.name.empty())
        throw std::runtime_error("an import from " + import.library + " by ordinal " +
                                 std::to_string(import.ordinal) +
                                 ": system functions are known here by name only");
    return bindName(import.library, import.name);
}

std::uint32_t SystemImports::bindName(const std::string& library, const std::string& name) {
    // The key upper-cases the library but keeps the name as given, matching findEntry, so imports
    // from "kernel32.dll" and "KERNEL32.DLL" bind once.
    const std::string key = upper(library) + "!" + name;
    if (auto found = bound.find(key); found != bound.end()) return found->second;
    std::uint32_t address = 0;
    const SystemFunction* entry = findEntry(library, name);
    // The extension is dropped for messages: "KERNEL32.DLL" and "Sleep" show as "KERNEL32!Sleep".
    const std::string shown = library.substr(0, library.find('.')) + "!" + name;
    // With a window system, its table is consulted before the function table.
    const int windowCall = windows ? windowCallIndex(library, name) : -1;
    if (windowCall >= 0) {
        const std::size_t index = std::size_t(windowCall);
        WindowSystem* system = windows;
        // The stub pops four bytes per argument of the window call.
        address = cpu.addNative(
            shown, [system, index](NativeCall& call) { system->carryOut(index, call); },
            4 * std::uint32_t(windowCalls()[index].arguments.size()));
    } else if (isData(library, name)) {
        // __mb_cur_max gets four fresh bytes holding 1.
        address = name == "_iob" ? state->streams : cpu.allocate(4);
        if (name == "__mb_cur_max") cpu.write32(address, 1);
    } else if (entry == nullptr) {
        // An unknown import still binds, so the DLL loads; only a call of it stops, naming the
        // function.
        address = cpu.addNative(
            shown,
            [shown](NativeCall&) { stopWith(shown + " is not implemented by the emulator"); }, 0);
    } else if (entry->handler == nullptr) {
        // This branch takes entries without a handler, and window calls when no window system is
        // present.
        address = cpu.addNative(
            shown,
            [shown](NativeCall&) {
                stopWith(shown + " is not available while the 32-bit DLL is emulated");
            },
            0);
    } else {
        // A KERNEL32 entry with argumentCount 2 pops 8 bytes; a C runtime stub pops 0.
        const std::uint32_t popped = isCdeclLibrary(library) ? 0 : 4 * entry->argumentCount;
        // The stubs capture the raw state pointer and a copy of the handler, both valid while this
        // object owns state.
        SystemState* context = state.get();
        const Handler handler = entry->handler;
        const std::size_t slot = watchedSlot(name);
        // Only watched functions get the counting wrapper; the others call their handler directly.
        if (slot < std::size(WatchedFunctions))
            address = cpu.addNative(
                shown,
                [context, handler, slot](NativeCall& call) {
                    // Calls made while counting is null go uncounted.
                    if (context->counting != nullptr) context->counting->add(slot);
                    handler(*context, call);
                },
                popped);
        else
            address = cpu.addNative(
                shown, [context, handler](NativeCall& call) { handler(*context, call); }, popped);
    }
    // Every branch stores its address, so a missing or stopping import is also bound only once.
    bound[key] = address;
    return address;
}

std::uint32_t SystemImports::libraryHandle(const std::string& library) const {
    std::string key = upper(library);
    // A bare name gets ".DLL" appended, so "kernel32" matches "KERNEL32.DLL".
    if (key.find('.') == std::string::npos) key += ".DLL";
    for (std::uint32_t i = 0; i < std::size(SystemLibraries); ++i)
        if (key == SystemLibraries[i]) return SystemLibraryHandles.at(i);
    return 0;
}

std::uint32_t SystemImports::procAddress(std::uint32_t handle, const std::string& name) {
    const std::size_t index = SystemLibraryHandles.indexOf(handle);
    // The index is used only once holds confirms the handle is one of the set and it lies within
    // the list.
    if (!SystemLibraryHandles.holds(handle) || index >= std::size(SystemLibraries)) return 0;
    // A Failing, Unavailable or Missing name answers 0, as if absent; data counts as implemented,
    // so "_iob" in MSVCRT.DLL answers the stream records.
    if (coverage(SystemLibraries[index], name) != ImportCoverage::Implemented) return 0;
    return bindName(SystemLibraries[index], name);
}
