/*
 * Lists the Windows imports that the emulated DLL may call, each with its module, name, coverage,
 * stack argument count and a handler that runs natively on the emulated call. Handlers read
 * arguments through NativeCall, write results into emulated memory and set the return value
 * through it; a null handler marks an import that cannot run here. State shared between calls
 * lives in two places: the SystemState passed to every handler, which holds the next TLS index and
 * the module table, and the emulated thread block, which holds the last error and the TLS slots.
 */
#include "SystemFunctions.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {
// Offset of the last error within the thread block; GetLastError and SetLastError use it, and
// TlsGetValue clears it.
constexpr std::uint32_t ThreadLastError = 0x34;
// Offset of the TLS slot array within the thread block; slot n sits at threadBlock + 0xE10 + 4n,
// so slot 3 is at +0xE1C.
constexpr std::uint32_t ThreadTlsSlots = 0xE10;
// TlsAlloc hands out at most this many indexes, 0 to 63, and TlsGetValue and TlsSetValue refuse
// any index at or above it.
constexpr std::uint32_t TlsSlotCount = 64;
// What TlsAlloc answers once every index has been handed out.
constexpr std::uint32_t TlsOutOfIndexes = 0xFFFFFFFFu;
} // namespace

// clang-format off
std::vector<SystemFunction> kernelFunctions() {
    // The argument counts match each function's Windows signature; the handlers below read
    // arguments by those same zero-based positions.
    return {
    // --- KERNEL32: the one emulated thread and its process ---
    {"KERNEL32.DLL", "AddVectoredExceptionHandler", ImportCoverage::Implemented, 2,
     newHandle},
    {"KERNEL32.DLL", "RemoveVectoredExceptionHandler", ImportCoverage::Implemented, 1, answerTrue},
    // Emulated code runs one call at a time, so a lock is always free and an event or a
    // semaphore has nobody to wait for.
    {"KERNEL32.DLL", "InitializeCriticalSection", ImportCoverage::Implemented, 1, answerZero},
    {"KERNEL32.DLL", "DeleteCriticalSection", ImportCoverage::Implemented, 1, answerZero},
    {"KERNEL32.DLL", "EnterCriticalSection", ImportCoverage::Implemented, 1, answerZero},
    {"KERNEL32.DLL", "LeaveCriticalSection", ImportCoverage::Implemented, 1, answerZero},
    {"KERNEL32.DLL", "TryEnterCriticalSection", ImportCoverage::Implemented, 1, answerTrue},
    {"KERNEL32.DLL", "CreateEventA", ImportCoverage::Implemented, 4,
     newHandle},
    {"KERNEL32.DLL", "CreateSemaphoreA", ImportCoverage::Implemented, 4,
     newHandle},
    {"KERNEL32.DLL", "SetEvent", ImportCoverage::Implemented, 1, answerTrue},
    {"KERNEL32.DLL", "ResetEvent", ImportCoverage::Implemented, 1, answerTrue},
    {"KERNEL32.DLL", "ReleaseSemaphore", ImportCoverage::Implemented, 3, answerTrue},
    {"KERNEL32.DLL", "WaitForSingleObject", ImportCoverage::Implemented, 2, answerZero},
    {"KERNEL32.DLL", "WaitForMultipleObjects", ImportCoverage::Implemented, 4, answerZero},
    {"KERNEL32.DLL", "CloseHandle", ImportCoverage::Implemented, 1, answerTrue},
    {"KERNEL32.DLL", "DuplicateHandle", ImportCoverage::Implemented, 7,
     [](SystemState&, NativeCall& c) {
         // Argument 1 is the source handle and argument 3 the pointer for the duplicate, which
         // gets the same value; it is written only when non-null, and success is answered either
         // way.
         if (c.argument(3) != 0) c.emulator.write32(c.argument(3), c.argument(1));
         c.answer(1);
     }},
    {"KERNEL32.DLL", "GetHandleInformation", ImportCoverage::Implemented, 2,
     [](SystemState&, NativeCall& c) {
         // Argument 1 points at the flags, which are reported as zero whenever the pointer is
         // non-null.
         if (c.argument(1) != 0) c.emulator.write32(c.argument(1), 0);
         c.answer(1);
     }},
    {"KERNEL32.DLL", "GetCurrentProcess", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) { c.answer(0xFFFFFFFFu); }},
    {"KERNEL32.DLL", "GetCurrentThread", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) { c.answer(0xFFFFFFFEu); }},
    {"KERNEL32.DLL", "GetCurrentProcessId", ImportCoverage::Implemented, 0, answerTrue},
    {"KERNEL32.DLL", "GetCurrentThreadId", ImportCoverage::Implemented, 0, answerTrue},
    {"KERNEL32.DLL", "GetProcessAffinityMask", ImportCoverage::Implemented, 3,
     [](SystemState&, NativeCall& c) {
         // Arguments 1 and 2 point at the process and system masks; each non-null one gets mask 1,
         // a single processor.
         for (std::uint32_t i = 1; i <= 2; ++i)
             if (c.argument(i) != 0) c.emulator.write32(c.argument(i), 1);
         c.answer(1);
     }},
    {"KERNEL32.DLL", "SetProcessAffinityMask", ImportCoverage::Implemented, 2, answerTrue},
    {"KERNEL32.DLL", "GetThreadPriority", ImportCoverage::Implemented, 1, answerZero}, // normal
    {"KERNEL32.DLL", "SetThreadPriority", ImportCoverage::Implemented, 2, answerTrue},
    {"KERNEL32.DLL", "GetLastError", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // The last error is kept in the emulated thread block rather than on the host, so the
         // thread block and these two functions always agree.
         c.answer(c.emulator.read32(c.emulator.threadBlock() + ThreadLastError));
     }},
    {"KERNEL32.DLL", "SetLastError", ImportCoverage::Implemented, 1,
     [](SystemState&, NativeCall& c) {
         c.emulator.write32(c.emulator.threadBlock() + ThreadLastError, c.argument(0));
     }},
    {"KERNEL32.DLL", "IsDebuggerPresent", ImportCoverage::Implemented, 0, answerZero},
    {"KERNEL32.DLL", "IsDBCSLeadByteEx", ImportCoverage::Implemented, 2, answerZero},
    // What a debugger would show goes to the host's standard error.
    {"KERNEL32.DLL", "OutputDebugStringA", ImportCoverage::Implemented, 1,
     [](SystemState&, NativeCall& c) { writeOut(c.emulator.readText(c.argument(0))); }},
    {"KERNEL32.DLL", "RaiseException", ImportCoverage::Implemented, 4,
     [](SystemState&, NativeCall& c) {
         // Sixteen bytes fit "0x", eight hex digits and the terminator; code 255 is printed as
         // 0x000000FF.
         char code[16];
         std::snprintf(code, sizeof code, "0x%08X", c.argument(0));
         stopWith(std::string("the emulated DLL raised exception ") + code);
     }},
    {"KERNEL32.DLL", "Sleep", ImportCoverage::Implemented, 1,
     [](SystemState&, NativeCall& c) {
         // Blocks the host thread for the requested milliseconds.
         std::this_thread::sleep_for(std::chrono::milliseconds(c.argument(0)));
     }},
    {"KERNEL32.DLL", "GetTickCount", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // Truncated to 32 bits, so the count wraps about every 49.7 days; steady_clock's epoch is
         // unspecified, so only differences between calls mean anything.
         c.answer(std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count()));
     }},
    {"KERNEL32.DLL", "GetTickCount64", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // The same count kept in full 64 bits, split into two halves by answer64.
         c.answer64(std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count()));
     }},
    {"KERNEL32.DLL", "GetSystemTimeAsFileTime", ImportCoverage::Implemented, 1,
     [](SystemState&, NativeCall& c) {
         // 100-nanosecond steps since 1601.
         constexpr std::uint64_t From1601To1970 = 116444736000000000ull;
         // Microseconds since 1970 times ten give 100-nanosecond steps, then the 1601 offset is
         // added; one second after 1970 becomes 116444736000000000 + 10000000.
         const std::uint64_t now = From1601To1970 +
             std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count()) * 10;
         // Low half first, then the high half at +4, the little-endian layout of a FILETIME.
         c.emulator.write32(c.argument(0), std::uint32_t(now));
         c.emulator.write32(c.argument(0) + 4, std::uint32_t(now >> 32));
     }},
    {"KERNEL32.DLL", "TlsAlloc", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) {
         // Indexes come in order from nextTlsSlot, which only grows; after 64 allocations every
         // call answers TlsOutOfIndexes.
         c.answer(s.nextTlsSlot < TlsSlotCount ? s.nextTlsSlot++ : TlsOutOfIndexes);
     }},
    {"KERNEL32.DLL", "TlsGetValue", ImportCoverage::Implemented, 1,
     [](SystemState&, NativeCall& c) {
         const std::uint32_t slot = c.argument(0);
         // An out-of-range index reads as 0; the last error is then cleared, since callers tell a
         // stored zero from a failure by checking it.
         c.answer(slot < TlsSlotCount
                      ? c.emulator.read32(c.emulator.threadBlock() + ThreadTlsSlots + 4 * slot)
                      : 0);
         c.emulator.write32(c.emulator.threadBlock() + ThreadLastError, 0);
     }},
    {"KERNEL32.DLL", "TlsSetValue", ImportCoverage::Implemented, 2,
     [](SystemState&, NativeCall& c) {
         const std::uint32_t slot = c.argument(0);
         // An out-of-range index is ignored and answered with 0, while an in-range one answers 1
         // through the converted comparison.
         if (slot < TlsSlotCount)
             c.emulator.write32(c.emulator.threadBlock() + ThreadTlsSlots + 4 * slot,
                                c.argument(1));
         c.answer(slot < TlsSlotCount);
     }},
    // --- KERNEL32: modules ---
    {"KERNEL32.DLL", "GetModuleHandleA", ImportCoverage::Implemented, 1, moduleByName},
    {"KERNEL32.DLL", "GetModuleHandleW", ImportCoverage::Implemented, 1, moduleByWideName},
    {"KERNEL32.DLL", "LoadLibraryA", ImportCoverage::Implemented, 1, moduleByName},
    {"KERNEL32.DLL", "LoadLibraryW", ImportCoverage::Implemented, 1, moduleByWideName},
    {"KERNEL32.DLL", "FreeLibrary", ImportCoverage::Implemented, 1, answerTrue},
    {"KERNEL32.DLL", "GetProcAddress", ImportCoverage::Implemented, 2,
     [](SystemState& s, NativeCall& c) {
         // A value below 0x10000 in the name position is an ordinal rather than a pointer; 5 looks
         // up ordinal 5, while an address reads the name text stored there.
         const std::uint32_t symbol = c.argument(1);
         c.answer(symbol < 0x10000 ? s.modules.procAddressByOrdinal(c.argument(0), std::uint16_t(symbol))
                                   : s.modules.procAddress(c.argument(0), c.emulator.readText(symbol)));
     }},
    // --- KERNEL32: memory ---
    {"KERNEL32.DLL", "VirtualProtect", ImportCoverage::Implemented, 4,
     [](SystemState&, NativeCall& c) {
         // The old protection is reported as read, write and execute, which is how mapRegion maps
         // every region.
         constexpr std::uint32_t ExecuteReadWrite = 0x40;
         if (c.argument(3) != 0) c.emulator.write32(c.argument(3), ExecuteReadWrite);
         c.answer(1);
     }},
    {"KERNEL32.DLL", "VirtualQuery", ImportCoverage::Implemented, 3,
     [](SystemState&, NativeCall& c) {
         // One committed, readable, writable and executable page around the address.
         const std::uint32_t page = c.argument(0) & ~0xFFFu, info = c.argument(1);
         // Laid out as MEMORY_BASIC_INFORMATION: base and allocation base both the page, then
         // allocation protection, a one-page region size, state, protection and type, 28 bytes in
         // all.
         const std::uint32_t fields[7] = {page, page, 0x40, 0x1000, 0x1000, 0x40, 0x1000000};
         // A buffer shorter than 28 bytes gets nothing written and an answer of 0; a length of 16
         // returns 0.
         if (c.argument(2) < sizeof fields) return c.answer(0);
         // The whole structure is copied and its size returned, as VirtualQuery reports the bytes
         // it filled.
         std::memcpy(bytes(c, info, sizeof fields), fields, sizeof fields);
         c.answer(sizeof fields);
     }},
    {"KERNEL32.DLL", "lstrcmpiA", ImportCoverage::Implemented, 2,
     [](SystemState&, NativeCall& c) {
         // The comparison result goes back as its 32-bit pattern, so a negative result stays
         // negative to the emulated caller.
         c.answer(std::uint32_t(compareEmulated(c, c.argument(0), c.argument(1), 0xFFFFFFFFu, true)));
     }},
    // winpthreads' thread control: no code path of the audio side reaches it.
    {"KERNEL32.DLL", "GetThreadContext", ImportCoverage::Unavailable, 2, nullptr},
    {"KERNEL32.DLL", "SetThreadContext", ImportCoverage::Unavailable, 2, nullptr},
    {"KERNEL32.DLL", "SuspendThread", ImportCoverage::Unavailable, 1, nullptr},
    {"KERNEL32.DLL", "ResumeThread", ImportCoverage::Unavailable, 1, nullptr},
    {"KERNEL32.DLL", "OpenProcess", ImportCoverage::Unavailable, 3, nullptr},
    {"KERNEL32.DLL", "WideCharToMultiByte", ImportCoverage::Unavailable, 8, nullptr},

    // --- the editor's construction, answered as on a system without a display ---
    {"OLE32.DLL", "OleInitialize", ImportCoverage::Failing, 1,
     [](SystemState&, NativeCall& c) { c.answer(0x80004005u); }},
    {"OLE32.DLL", "OleUninitialize", ImportCoverage::Failing, 0, answerZero},
    {"USER32.DLL", "LoadBitmapA", ImportCoverage::Failing, 2, answerZero},
    {"GDI32.DLL", "GetObjectA", ImportCoverage::Failing, 3, answerZero},
    {"GDI32.DLL", "DeleteObject", ImportCoverage::Failing, 1, answerZero},
    };
}
// clang-format on
