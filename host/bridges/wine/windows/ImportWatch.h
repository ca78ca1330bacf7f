#pragma once

// Counts the DLL's calls of the Windows and C runtime functions that have no place on an audio
// path (heap, locks and waits, sleeps, file and console input and output), the way zubhost's own
// watch counts a native plug-in's. The DLL reaches those functions through its import table,
// whose entries are pointed at counting stand-ins that then call the real function. A lock the
// DLL's own runtime takes without calling Windows (an uncontended mutex of a static C++ runtime
// is a few atomic instructions) is not seen.

#include <windows.h>

#include <string>
#include <vector>

class ImportWatch {
public:
    // Points the DLL's imports of the watched functions at the counting stand-ins.
    static void install(HMODULE dll);

    // Calls on this thread are counted into `counts` (one per watched function) while it is
    // set; null stops.
    static void countInto(std::vector<unsigned long>* counts);
    static std::vector<unsigned long> emptyCounts();
    // "name times" lines for the functions called at least once.
    static std::string describe(const std::vector<unsigned long>& counts);
};
