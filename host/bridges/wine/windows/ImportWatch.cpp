#include "ImportWatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <io.h>

namespace {
// Each serving thread counts into its own instance's counts.
thread_local std::vector<unsigned long>* counting = nullptr;

// The stand-in for watched function number Slot: counts, then calls the real one.
template <std::size_t Slot, typename Function> struct StandIn;
// Each Slot and signature pair is a distinct class, so each watched function gets its own real
// pointer and its own call; Slot also indexes the counts vector.
template <std::size_t Slot, typename Result, typename... Arguments>
struct StandIn<Slot, Result (*)(Arguments...)> {
    // Filled in by redirect with the table entry it replaces, and shared by every thread.
    static inline Result (*real)(Arguments...) = nullptr;
    static Result call(Arguments... arguments) {
        // A thread counts only while countInto has given it a vector, and that vector must hold at
        // least WatchedCount entries, as emptyCounts gives.
        if (counting) ++(*counting)[Slot];
        return real(arguments...);
    }
};

struct Watched {
    const char* name;
    void** real;
    void* standIn;
};

// The function argument only supplies the signature that picks the StandIn; its value is never
// used.
template <std::size_t Slot, typename Function> Watched watched(const char* name, Function) {
    using Hook = StandIn<Slot, Function>;
    return {name, reinterpret_cast<void**>(&Hook::real), reinterpret_cast<void*>(&Hook::call)};
}

const Watched watchedFunctions[] = {
    watched<0>("malloc", &std::malloc),
    watched<1>("calloc", &std::calloc),
    watched<2>("realloc", &std::realloc),
    watched<3>("free", &std::free),
    watched<4>("HeapAlloc", &HeapAlloc),
    watched<5>("HeapReAlloc", &HeapReAlloc),
    watched<6>("HeapFree", &HeapFree),
    watched<7>("EnterCriticalSection", &EnterCriticalSection),
    watched<8>("AcquireSRWLockExclusive", &AcquireSRWLockExclusive),
    watched<9>("AcquireSRWLockShared", &AcquireSRWLockShared),
    watched<10>("WaitForSingleObject", &WaitForSingleObject),
    watched<11>("WaitForMultipleObjects", &WaitForMultipleObjects),
    watched<12>("Sleep", &Sleep),
    watched<13>("SleepEx", &SleepEx),
    watched<14>("ReadFile", &ReadFile),
    watched<15>("WriteFile", &WriteFile),
    watched<16>("fwrite", &std::fwrite),
    watched<17>("_read", &_read),
    watched<18>("_write", &_write),
};
constexpr std::size_t WatchedCount = sizeof watchedFunctions / sizeof watchedFunctions[0];

// Linear search by exact, case-sensitive name; a name that is not watched gives null.
const Watched* byName(const char* name) {
    for (const Watched& function : watchedFunctions)
        if (std::strcmp(function.name, name) == 0) return &function;
    return nullptr;
}

// Rewrites one import table entry, which the loader leaves read-only.
void redirect(void** entry, const Watched& function) {
    // If the page cannot be made writable, the entry stays as the loader set it and that function
    // goes uncounted.
    DWORD protection = 0;
    if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection)) return;
    *function.real = *entry;
    *entry = function.standIn;
    // The protection the page had before is put back once the entry is written.
    VirtualProtect(entry, sizeof *entry, protection, &protection);
}
} // namespace

void ImportWatch::install(HMODULE dll) {
    auto* base = reinterpret_cast<unsigned char*>(dll);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A DLL with no import directory has nothing to redirect.
    if (imports.VirtualAddress == 0) return;
    // The descriptor array ends with an entry whose Name is zero.
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (library->OriginalFirstThunk == 0) continue; // no names to match by
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        // FirstThunk is the address table the DLL calls through, walked in step with the name
        // table, one entry per import.
        auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entries) {
            // An import by ordinal has no name to match and is left alone.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byNameEntry =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (const Watched* function = byName(reinterpret_cast<const char*>(byNameEntry->Name)))
                redirect(reinterpret_cast<void**>(&entries->u1.Function), *function);
        }
    }
}

// Sets only the calling thread's pointer, so each serving thread counts separately.
void ImportWatch::countInto(std::vector<unsigned long>* counts) { counting = counts; }

std::vector<unsigned long> ImportWatch::emptyCounts() {
    return std::vector<unsigned long>(WatchedCount, 0);
}

std::string ImportWatch::describe(const std::vector<unsigned long>& counts) {
    std::string text;
    // Both bounds stop at the shorter of the table and the vector.
    for (std::size_t slot = 0; slot < WatchedCount && slot < counts.size(); ++slot)
        if (counts[slot] > 0)
            text += std::string(watchedFunctions[slot].name) + " " + std::to_string(counts[slot]) +
                    "\n";
    return text;
}
