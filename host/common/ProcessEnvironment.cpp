/*
 * Reads the floating-point control state and the locale names into one value. Snapshots taken
 * before and after a plug-in call can then be compared with operator==, and any change named by
 * differencesFrom. captureControl reads only the control registers and rounding mode; capture adds
 * both locales.
 */
#include "ProcessEnvironment.h"

#include <cfenv>
#include <clocale>
#include <cstdio>
#include <locale>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define TESSALY_X86 1
#endif

namespace {
// The low six MXCSR bits are the sticky exception flags, which ordinary arithmetic sets, so they
// are left out of the comparison.
constexpr std::uint32_t MxcsrStatusBits = 0x3F;

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", unsigned(value));
    return text;
}
} // namespace

ProcessEnvironment ProcessEnvironment::captureControl() {
    ProcessEnvironment environment;
#ifdef TESSALY_X86
    environment.vectorControl = _mm_getcsr() & ~MxcsrStatusBits;
    std::uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    environment.x87Control = control;
#endif
    // Off x86 both control words stay 0 in every snapshot, so only the rounding mode and the
    // locales can differ.
    environment.rounding = std::fegetround();
    return environment;
}

ProcessEnvironment ProcessEnvironment::capture() {
    ProcessEnvironment environment = captureControl();
    const char* locale = std::setlocale(LC_ALL, nullptr);
    environment.cLocale = locale ? locale : "";
    environment.cppLocale = std::locale().name();
    return environment;
}

bool ProcessEnvironment::operator==(const ProcessEnvironment& other) const {
    return vectorControl == other.vectorControl && x87Control == other.x87Control &&
           rounding == other.rounding && cLocale == other.cLocale && cppLocale == other.cppLocale;
}

std::string ProcessEnvironment::differencesFrom(const ProcessEnvironment& before) const {
    std::string text;
    auto note = [&text](const std::string& what, const std::string& from, const std::string& to) {
        if (from == to) return;
        // Each change is joined to the last with a comma, as in "MXCSR 0x1f80 -> 0x9f80, C locale
        // C -> C.UTF-8".
        if (!text.empty()) text += ", ";
        text += what + " " + from + " -> " + to;
    };
    note("MXCSR", hex(before.vectorControl), hex(vectorControl));
    note("x87 control word", hex(before.x87Control), hex(x87Control));
    note("rounding mode", std::to_string(before.rounding), std::to_string(rounding));
    note("C locale", before.cLocale, cLocale);
    note("C++ locale", before.cppLocale, cppLocale);
    return text;
}
