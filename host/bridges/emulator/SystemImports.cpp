#include "SystemImports.h"

#include "EmulatedProcess.h"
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

// The state the system functions keep for the one emulated thread.
struct SystemState {
    EmulatedProcess& process;
    Emulator& cpu;
    std::uint32_t nextHandle{0x100};
    std::uint32_t nextTlsSlot{0};
    std::uint32_t errnoAddress{0};
    std::uint32_t streams{0}; // the C runtime's array of three FILE records
    std::uint32_t lconvAddress{0};
    std::uint32_t localeName{0};
    WatchedCalls* counting{nullptr};
};

namespace {

using Handler = void (*)(SystemState&, NativeCall&);

struct Entry {
    const char* library;
    const char* name;
    ImportCoverage coverage;
    std::uint32_t argumentCount; // popped by the callee for the stdcall system libraries
    Handler handler;
};

constexpr std::uint32_t ThreadLastError = 0x34;
constexpr std::uint32_t ThreadTlsSlots = 0xE10;
constexpr std::uint32_t TlsSlotCount = 64;
constexpr std::uint32_t TlsOutOfIndexes = 0xFFFFFFFFu;
constexpr std::uint32_t FileRecordSize = 32;
constexpr const char* SystemLibraries[] = {"KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL",
                                           "GDI32.DLL",    "OLE32.DLL",  "SHELL32.DLL"};
static_assert(std::size(SystemLibraries) <= SystemLibraryHandles.count);

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

bool isCdeclLibrary(const std::string& library) { return upper(library) == "MSVCRT.DLL"; }

// --- helpers on emulated memory ---

std::uint8_t* bytes(NativeCall& call, std::uint32_t address, std::uint32_t length) {
    return call.emulator.pointer(address, length);
}

void newHandle(SystemState& state, NativeCall& call) { call.answer(state.nextHandle += 4); }

void answerTrue(SystemState&, NativeCall& call) { call.answer(1); }

// GetModuleHandle and LoadLibrary find a loaded DLL or a system library by its name.
void moduleByName(SystemState& state, NativeCall& call) {
    const std::uint32_t name = call.argument(0);
    call.answer(name == 0 ? 0 : state.process.moduleHandle(call.emulator.readText(name)));
}

void moduleByWideName(SystemState& state, NativeCall& call) {
    std::string name;
    for (std::uint32_t at = call.argument(0); at != 0 && *bytes(call, at, 2) != 0; at += 2)
        name += char(*bytes(call, at, 1));
    call.answer(call.argument(0) == 0 ? 0 : state.process.moduleHandle(name));
}

// memcpy's regions must not overlap; moving as memmove does serves both.
void moveBytes(SystemState&, NativeCall& call) {
    const std::uint32_t length = call.argument(2);
    std::memmove(bytes(call, call.argument(0), length), bytes(call, call.argument(1), length),
                 length);
    call.answer(call.argument(0));
}
void answerZero(SystemState&, NativeCall& call) { call.answer(0); }

std::uint32_t allocateOrZero(SystemState& state, std::uint32_t size) {
    return state.cpu.heap().allocate(size);
}

// printf's conversions over a format and arguments in emulated memory.
std::string formatEmulated(Emulator& cpu, std::uint32_t format, std::uint32_t arguments) {
    const std::string text = cpu.readText(format);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        std::string directive = "%";
        ++i;
        while (i < text.size() && std::strchr("-+ #0", text[i]))
            directive += text[i++];
        auto number = [&] {
            if (i < text.size() && text[i] == '*') {
                directive += std::to_string(std::int32_t(cpu.read32(arguments)));
                arguments += 4, ++i;
            }
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
                directive += text[i++];
        };
        number();
        if (i < text.size() && text[i] == '.') directive += text[i++], number();
        bool wide = false;
        while (i < text.size() && std::strchr("hlLIjzt36", text[i])) {
            if (text.compare(i, 3, "I64") == 0 || text.compare(i, 2, "ll") == 0) wide = true;
            i += text.compare(i, 3, "I64") == 0 ? 3 : 1;
        }
        if (i >= text.size()) break;
        const char conversion = text[i];
        char piece[512];
        piece[0] = '\0';
        if (std::strchr("diuxXoc", conversion)) {
            std::uint64_t value = cpu.read32(arguments);
            if (wide) value |= std::uint64_t(cpu.read32(arguments + 4)) << 32;
            arguments += wide ? 8 : 4;
            // Integers are printed as the 64-bit kind; a character as itself.
            const std::string wideDirective = directive + "ll" + conversion;
            if (conversion == 'c')
                std::snprintf(piece, sizeof piece, (directive + 'c').c_str(), int(value & 0xFF));
            else if (conversion == 'd' || conversion == 'i')
                std::snprintf(piece, sizeof piece, wideDirective.c_str(),
                              (long long)(wide ? std::int64_t(value) : std::int32_t(value)));
            else
                std::snprintf(piece, sizeof piece, wideDirective.c_str(),
                              (unsigned long long)value);
        } else if (std::strchr("feEgGaA", conversion)) {
            double value;
            std::memcpy(&value, cpu.pointer(arguments, 8), 8);
            arguments += 8;
            std::snprintf(piece, sizeof piece, (directive + conversion).c_str(), value);
        } else if (conversion == 's') {
            const std::uint32_t address = cpu.read32(arguments);
            arguments += 4;
            const std::string value = address == 0 ? "(null)" : cpu.readText(address);
            std::snprintf(piece, sizeof piece, (directive + 's').c_str(), value.c_str());
        } else if (conversion == 'p') {
            std::snprintf(piece, sizeof piece, "%08X", cpu.read32(arguments));
            arguments += 4;
        } else if (conversion == '%') {
            std::strcpy(piece, "%");
        }
        out += piece;
    }
    return out;
}

// The emulated DLL's output goes to the host's standard error, so it never mixes into what a
// host prints on its standard output.
void writeOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

int compareEmulated(NativeCall& call, std::uint32_t a, std::uint32_t b, std::uint32_t limit,
                    bool ignoreCase) {
    for (std::uint32_t i = 0; i < limit; ++i) {
        int x = *bytes(call, a + i, 1), y = *bytes(call, b + i, 1);
        if (ignoreCase) x = std::tolower(x), y = std::tolower(y);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

[[noreturn]] void stopWith(const std::string& message) { throw EmulationError(message); }

// clang-format off
const Entry Table[] = {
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
         if (c.argument(3) != 0) c.emulator.write32(c.argument(3), c.argument(1));
         c.answer(1);
     }},
    {"KERNEL32.DLL", "GetHandleInformation", ImportCoverage::Implemented, 2,
     [](SystemState&, NativeCall& c) {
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
         for (std::uint32_t i = 1; i <= 2; ++i)
             if (c.argument(i) != 0) c.emulator.write32(c.argument(i), 1);
         c.answer(1);
     }},
    {"KERNEL32.DLL", "SetProcessAffinityMask", ImportCoverage::Implemented, 2, answerTrue},
    {"KERNEL32.DLL", "GetThreadPriority", ImportCoverage::Implemented, 1, answerZero}, // normal
    {"KERNEL32.DLL", "SetThreadPriority", ImportCoverage::Implemented, 2, answerTrue},
    {"KERNEL32.DLL", "GetLastError", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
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
         char code[16];
         std::snprintf(code, sizeof code, "0x%08X", c.argument(0));
         stopWith(std::string("the emulated DLL raised exception ") + code);
     }},
    {"KERNEL32.DLL", "Sleep", ImportCoverage::Implemented, 1,
     [](SystemState&, NativeCall& c) {
         std::this_thread::sleep_for(std::chrono::milliseconds(c.argument(0)));
     }},
    {"KERNEL32.DLL", "GetTickCount", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         c.answer(std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count()));
     }},
    {"KERNEL32.DLL", "GetTickCount64", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         c.answer64(std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count()));
     }},
    {"KERNEL32.DLL", "GetSystemTimeAsFileTime", ImportCoverage::Implemented, 1,
     [](SystemState&, NativeCall& c) {
         // 100-nanosecond steps since 1601.
         constexpr std::uint64_t From1601To1970 = 116444736000000000ull;
         const std::uint64_t now = From1601To1970 +
             std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count()) * 10;
         c.emulator.write32(c.argument(0), std::uint32_t(now));
         c.emulator.write32(c.argument(0) + 4, std::uint32_t(now >> 32));
     }},
    {"KERNEL32.DLL", "TlsAlloc", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) {
         c.answer(s.nextTlsSlot < TlsSlotCount ? s.nextTlsSlot++ : TlsOutOfIndexes);
     }},
    {"KERNEL32.DLL", "TlsGetValue", ImportCoverage::Implemented, 1,
     [](SystemState&, NativeCall& c) {
         const std::uint32_t slot = c.argument(0);
         c.answer(slot < TlsSlotCount
                      ? c.emulator.read32(c.emulator.threadBlock() + ThreadTlsSlots + 4 * slot)
                      : 0);
         c.emulator.write32(c.emulator.threadBlock() + ThreadLastError, 0);
     }},
    {"KERNEL32.DLL", "TlsSetValue", ImportCoverage::Implemented, 2,
     [](SystemState&, NativeCall& c) {
         const std::uint32_t slot = c.argument(0);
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
         const std::uint32_t symbol = c.argument(1);
         c.answer(symbol < 0x10000 ? s.process.procAddressByOrdinal(c.argument(0), std::uint16_t(symbol))
                                   : s.process.procAddress(c.argument(0), c.emulator.readText(symbol)));
     }},
    // --- KERNEL32: memory ---
    {"KERNEL32.DLL", "VirtualProtect", ImportCoverage::Implemented, 4,
     [](SystemState&, NativeCall& c) {
         constexpr std::uint32_t ExecuteReadWrite = 0x40;
         if (c.argument(3) != 0) c.emulator.write32(c.argument(3), ExecuteReadWrite);
         c.answer(1);
     }},
    {"KERNEL32.DLL", "VirtualQuery", ImportCoverage::Implemented, 3,
     [](SystemState&, NativeCall& c) {
         // One committed, readable, writable and executable page around the address.
         const std::uint32_t page = c.argument(0) & ~0xFFFu, info = c.argument(1);
         const std::uint32_t fields[7] = {page, page, 0x40, 0x1000, 0x1000, 0x40, 0x1000000};
         if (c.argument(2) < sizeof fields) return c.answer(0);
         std::memcpy(bytes(c, info, sizeof fields), fields, sizeof fields);
         c.answer(sizeof fields);
     }},
    {"KERNEL32.DLL", "lstrcmpiA", ImportCoverage::Implemented, 2,
     [](SystemState&, NativeCall& c) {
         c.answer(std::uint32_t(compareEmulated(c, c.argument(0), c.argument(1), 0xFFFFFFFFu, true)));
     }},
    // winpthreads' thread control: no code path of the audio side reaches it.
    {"KERNEL32.DLL", "GetThreadContext", ImportCoverage::Unavailable, 2, nullptr},
    {"KERNEL32.DLL", "SetThreadContext", ImportCoverage::Unavailable, 2, nullptr},
    {"KERNEL32.DLL", "SuspendThread", ImportCoverage::Unavailable, 1, nullptr},
    {"KERNEL32.DLL", "ResumeThread", ImportCoverage::Unavailable, 1, nullptr},
    {"KERNEL32.DLL", "OpenProcess", ImportCoverage::Unavailable, 3, nullptr},
    {"KERNEL32.DLL", "WideCharToMultiByte", ImportCoverage::Unavailable, 8, nullptr},

    // --- msvcrt: start-up and process ---
    {"MSVCRT.DLL", "_initterm", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         for (std::uint32_t at = c.argument(0); at < c.argument(1); at += 4)
             if (const std::uint32_t function = c.emulator.read32(at)) c.emulator.call(function, {});
     }},
    {"MSVCRT.DLL", "__setusermatherr", ImportCoverage::Implemented, 0, answerZero},
    {"MSVCRT.DLL", "_lock", ImportCoverage::Implemented, 0, answerZero},
    {"MSVCRT.DLL", "_unlock", ImportCoverage::Implemented, 0, answerZero},
    {"MSVCRT.DLL", "_errno", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) { c.answer(s.errnoAddress); }},
    {"MSVCRT.DLL", "_amsg_exit", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         stopWith("the emulated DLL's runtime gave up with message " + std::to_string(c.argument(0)));
     }},
    {"MSVCRT.DLL", "abort", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall&) { stopWith("the emulated DLL called abort"); }},
    {"MSVCRT.DLL", "exit", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         stopWith("the emulated DLL called exit(" + std::to_string(std::int32_t(c.argument(0))) + ")");
     }},
    {"MSVCRT.DLL", "setlocale", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) { c.answer(s.localeName); }},
    {"MSVCRT.DLL", "localeconv", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) { c.answer(s.lconvAddress); }},
    {"MSVCRT.DLL", "strerror", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) { c.answer(s.localeName + 2); }},
    // --- msvcrt: heap ---
    {"MSVCRT.DLL", "malloc", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) { c.answer(allocateOrZero(s, c.argument(0))); }},
    {"MSVCRT.DLL", "calloc", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) {
         const std::uint64_t size = std::uint64_t(c.argument(0)) * c.argument(1);
         const std::uint32_t block = size > 0xFFFFFFFFu ? 0 : allocateOrZero(s, std::uint32_t(size));
         if (block != 0) std::memset(bytes(c, block, std::uint32_t(size)), 0, size);
         c.answer(block);
     }},
    {"MSVCRT.DLL", "realloc", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) {
         const std::uint32_t old = c.argument(0), size = c.argument(1);
         const std::uint32_t block = allocateOrZero(s, size);
         if (block != 0 && old != 0) {
             const std::uint32_t keep = std::min(size, s.cpu.heap().blockSize(old));
             std::memcpy(bytes(c, block, keep), bytes(c, old, keep), keep);
             s.cpu.heap().release(old);
         }
         c.answer(block);
     }},
    {"MSVCRT.DLL", "free", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) {
         if (c.argument(0) != 0 && !s.cpu.heap().release(c.argument(0)))
             stopWith("the emulated DLL freed memory it does not own at " +
                      s.cpu.describe(c.argument(0)));
     }},
    {"MSVCRT.DLL", "_strdup", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) {
         const std::uint32_t length = c.emulator.textLength(c.argument(0)) + 1;
         const std::uint32_t copy = allocateOrZero(s, length);
         if (copy != 0) std::memcpy(bytes(c, copy, length), bytes(c, c.argument(0), length), length);
         c.answer(copy);
     }},
    // --- msvcrt: memory and strings ---
    {"MSVCRT.DLL", "memcpy", ImportCoverage::Implemented, 0, moveBytes},
    {"MSVCRT.DLL", "memmove", ImportCoverage::Implemented, 0, moveBytes},
    {"MSVCRT.DLL", "memset", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         std::memset(bytes(c, c.argument(0), c.argument(2)), int(c.argument(1) & 0xFF), c.argument(2));
         c.answer(c.argument(0));
     }},
    {"MSVCRT.DLL", "memcmp", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         const std::uint32_t n = c.argument(2);
         const int order = std::memcmp(bytes(c, c.argument(0), n), bytes(c, c.argument(1), n), n);
         c.answer(std::uint32_t(order < 0 ? -1 : order > 0));
     }},
    {"MSVCRT.DLL", "memchr", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         const std::uint32_t n = c.argument(2);
         const std::uint8_t* start = bytes(c, c.argument(0), n);
         const void* found = std::memchr(start, int(c.argument(1) & 0xFF), n);
         c.answer(found == nullptr ? 0 : c.argument(0) + std::uint32_t(static_cast<const std::uint8_t*>(found) - start));
     }},
    {"MSVCRT.DLL", "strlen", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) { c.answer(c.emulator.textLength(c.argument(0))); }},
    {"MSVCRT.DLL", "wcslen", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         std::uint32_t length = 0;
         while (*reinterpret_cast<std::uint16_t*>(bytes(c, c.argument(0) + 2 * length, 2)) != 0) ++length;
         c.answer(length);
     }},
    {"MSVCRT.DLL", "strcmp", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         c.answer(std::uint32_t(compareEmulated(c, c.argument(0), c.argument(1), 0xFFFFFFFFu, false)));
     }},
    {"MSVCRT.DLL", "strncmp", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         c.answer(std::uint32_t(compareEmulated(c, c.argument(0), c.argument(1), c.argument(2), false)));
     }},
    {"MSVCRT.DLL", "strchr", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         const std::uint32_t text = c.argument(0), length = c.emulator.textLength(text);
         const char wanted = char(c.argument(1) & 0xFF);
         for (std::uint32_t i = 0; i <= length; ++i)
             if (char(*bytes(c, text + i, 1)) == wanted) return c.answer(text + i);
         c.answer(0);
     }},
    {"MSVCRT.DLL", "strrchr", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         const std::uint32_t text = c.argument(0), length = c.emulator.textLength(text);
         const char wanted = char(c.argument(1) & 0xFF);
         c.answer(0);
         for (std::uint32_t i = 0; i <= length; ++i)
             if (char(*bytes(c, text + i, 1)) == wanted) c.answer(text + i);
     }},
    {"MSVCRT.DLL", "atoi", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         c.answer(std::uint32_t(std::atoi(c.emulator.readText(c.argument(0)).c_str())));
     }},
    {"MSVCRT.DLL", "_ultoa", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         std::uint32_t value = c.argument(0);
         const std::uint32_t radix = c.argument(2);
         if (radix < 2 || radix > 36) return c.answer(c.argument(1));
         std::string digits;
         do digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % radix]);
         while ((value /= radix) != 0);
         std::memcpy(bytes(c, c.argument(1), std::uint32_t(digits.size() + 1)), digits.c_str(), digits.size() + 1);
         c.answer(c.argument(1));
     }},
    {"MSVCRT.DLL", "log10", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) { c.answerDouble(std::log10(c.doubleArgument(0))); }},
    // --- msvcrt: output, only on the runtime's error paths ---
    {"MSVCRT.DLL", "printf", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         writeOut(formatEmulated(c.emulator, c.argument(0), c.argumentAddress(1)));
     }},
    {"MSVCRT.DLL", "fprintf", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         writeOut(formatEmulated(c.emulator, c.argument(1), c.argumentAddress(2)));
     }},
    {"MSVCRT.DLL", "vfprintf", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         writeOut(formatEmulated(c.emulator, c.argument(1), c.argument(2)));
     }},
    {"MSVCRT.DLL", "fputs", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) { writeOut(c.emulator.readText(c.argument(0))); }},
    {"MSVCRT.DLL", "fputc", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         writeOut(std::string(1, char(c.argument(0))));
         c.answer(c.argument(0) & 0xFF);
     }},
    {"MSVCRT.DLL", "fwrite", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         const std::uint64_t size = std::uint64_t(c.argument(1)) * c.argument(2);
         if (size > 0xFFFFFFFFu) return c.answer(0);
         writeOut(std::string(reinterpret_cast<const char*>(bytes(c, c.argument(0), std::uint32_t(size))), size));
         c.answer(c.argument(2));
     }},
    // Threads of their own and setjmp are winpthreads' and the runtime's; the DLL's code never
    // starts a thread or jumps back.
    {"MSVCRT.DLL", "_beginthreadex", ImportCoverage::Unavailable, 0, nullptr},
    {"MSVCRT.DLL", "_endthreadex", ImportCoverage::Unavailable, 0, nullptr},
    {"MSVCRT.DLL", "_setjmp3", ImportCoverage::Unavailable, 0, nullptr},
    {"MSVCRT.DLL", "longjmp", ImportCoverage::Unavailable, 0, nullptr},
    {"MSVCRT.DLL", "_read", ImportCoverage::Unavailable, 0, nullptr},
    {"MSVCRT.DLL", "_close", ImportCoverage::Unavailable, 0, nullptr},

    // --- the editor's construction, answered as on a system without a display ---
    {"OLE32.DLL", "OleInitialize", ImportCoverage::Failing, 1,
     [](SystemState&, NativeCall& c) { c.answer(0x80004005u); }},
    {"OLE32.DLL", "OleUninitialize", ImportCoverage::Failing, 0, answerZero},
    {"USER32.DLL", "LoadBitmapA", ImportCoverage::Failing, 2, answerZero},
    {"GDI32.DLL", "GetObjectA", ImportCoverage::Failing, 3, answerZero},
    {"GDI32.DLL", "DeleteObject", ImportCoverage::Failing, 1, answerZero},
};
// clang-format on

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
static_assert(std::size(WatchedFunctions) <= WatchedCalls::Capacity);

// The function's place among the watched ones; the list's length for any other.
std::size_t watchedSlot(const std::string& name) {
    return std::size_t(std::find_if(std::begin(WatchedFunctions), std::end(WatchedFunctions),
                                    [&](const char* watched) { return name == watched; }) -
                       std::begin(WatchedFunctions));
}

// Data the C runtime exports: the largest multibyte character and the standard streams.
constexpr const char* DataImports[] = {"__mb_cur_max", "_iob"};

// The other functions of the table of window calls stop the call: only a real window system
// carries them out.
const Entry WindowCallStub{"", "", ImportCoverage::Unavailable, 0, nullptr};

const Entry* findEntry(const std::string& library, const std::string& name) {
    const std::string key = upper(library);
    for (const Entry& entry : Table)
        if (key == entry.library && name == entry.name) return &entry;
    return windowCallIndex(library, name) >= 0 ? &WindowCallStub : nullptr;
}

bool isData(const std::string& library, const std::string& name) {
    return upper(library) == "MSVCRT.DLL" &&
           std::find_if(std::begin(DataImports), std::end(DataImports),
                        [&](const char* data) { return name == data; }) != std::end(DataImports);
}

} // namespace

SystemImports::SystemImports(EmulatedProcess& process, WindowSystem* windows)
    : process(process), windows(windows),
      state(std::make_unique<SystemState>(SystemState{process, process.emulator()})) {
    Emulator& cpu = process.emulator();
    state->errnoAddress = cpu.allocate(4);
    cpu.write32(state->errnoAddress, 0);
    // "C", then the text strerror gives for every error.
    state->localeName = cpu.storeText(std::string("C\0unknown error", 16));
    // An lconv whose decimal point is "." and whose other texts are empty.
    state->lconvAddress = cpu.allocate(64);
    std::memset(cpu.pointer(state->lconvAddress, 64), 0, 64);
    const std::uint32_t point = cpu.storeText(".");
    const std::uint32_t empty = state->localeName + 1;
    for (std::uint32_t field = 0; field < 4; ++field)
        cpu.write32(state->lconvAddress + 4 * field, field == 0 ? point : empty);
    state->streams = cpu.allocate(3 * FileRecordSize);
    std::memset(cpu.pointer(state->streams, 3 * FileRecordSize), 0, 3 * FileRecordSize);
}

SystemImports::~SystemImports() = default;

std::string WatchedCalls::describe() const {
    std::string text;
    for (std::size_t slot = 0; slot < std::size(WatchedFunctions); ++slot)
        if (counts[slot] > 0)
            text += std::string(WatchedFunctions[slot]) + " " + std::to_string(counts[slot]) + "\n";
    return text;
}

WatchedCalls* SystemImports::countInto(WatchedCalls* calls) {
    return std::exchange(state->counting, calls);
}

ImportCoverage SystemImports::coverage(const std::string& library, const std::string& name) {
    if (isData(library, name)) return ImportCoverage::Implemented;
    const Entry* entry = findEntry(library, name);
    return entry == nullptr ? ImportCoverage::Missing : entry->coverage;
}

std::uint32_t SystemImports::bind(const PeImport& import) {
    if (import.name.empty())
        throw std::runtime_error("an import from " + import.library + " by ordinal " +
                                 std::to_string(import.ordinal) +
                                 ": system functions are known here by name only");
    return bindName(import.library, import.name);
}

std::uint32_t SystemImports::bindName(const std::string& library, const std::string& name) {
    const std::string key = upper(library) + "!" + name;
    if (auto found = bound.find(key); found != bound.end()) return found->second;
    Emulator& cpu = process.emulator();
    std::uint32_t address = 0;
    const Entry* entry = findEntry(library, name);
    const std::string shown = library.substr(0, library.find('.')) + "!" + name;
    const int windowCall = windows ? windowCallIndex(library, name) : -1;
    if (windowCall >= 0) {
        const std::size_t index = std::size_t(windowCall);
        WindowSystem* system = windows;
        address = cpu.addNative(
            shown, [system, index](NativeCall& call) { system->carryOut(index, call); },
            4 * std::uint32_t(windowCalls()[index].arguments.size()));
    } else if (isData(library, name)) {
        address = name == "_iob" ? state->streams : cpu.allocate(4);
        if (name == "__mb_cur_max") cpu.write32(address, 1);
    } else if (entry == nullptr) {
        address = cpu.addNative(
            shown,
            [shown](NativeCall&) { stopWith(shown + " is not implemented by the emulator"); }, 0);
    } else if (entry->handler == nullptr) {
        address = cpu.addNative(
            shown,
            [shown](NativeCall&) {
                stopWith(shown + " is not available while the 32-bit DLL is emulated");
            },
            0);
    } else {
        const std::uint32_t popped = isCdeclLibrary(library) ? 0 : 4 * entry->argumentCount;
        SystemState* context = state.get();
        const Handler handler = entry->handler;
        const std::size_t slot = watchedSlot(name);
        if (slot < std::size(WatchedFunctions))
            address = cpu.addNative(
                shown,
                [context, handler, slot](NativeCall& call) {
                    if (context->counting != nullptr) context->counting->add(slot);
                    handler(*context, call);
                },
                popped);
        else
            address = cpu.addNative(
                shown, [context, handler](NativeCall& call) { handler(*context, call); }, popped);
    }
    bound[key] = address;
    return address;
}

std::uint32_t SystemImports::libraryHandle(const std::string& library) const {
    std::string key = upper(library);
    if (key.find('.') == std::string::npos) key += ".DLL";
    for (std::uint32_t i = 0; i < std::size(SystemLibraries); ++i)
        if (key == SystemLibraries[i]) return SystemLibraryHandles.at(i);
    return 0;
}

std::uint32_t SystemImports::procAddress(std::uint32_t handle, const std::string& name) {
    const std::size_t index = SystemLibraryHandles.indexOf(handle);
    if (!SystemLibraryHandles.holds(handle) || index >= std::size(SystemLibraries)) return 0;
    if (coverage(SystemLibraries[index], name) != ImportCoverage::Implemented) return 0;
    return bindName(SystemLibraries[index], name);
}
