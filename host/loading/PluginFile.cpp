/*
 * Tells a native shared library from a Windows PE DLL by its headers: the MZ signature, the PE
 * header offset kept at 0x3c, the PE signature at that offset, and the machine field four bytes
 * past it, which picks x86-64 or x86.
 */
#include "PluginFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {
constexpr std::uint16_t MachineI386 = 0x014c;
constexpr std::uint16_t MachineAmd64 = 0x8664;
constexpr std::streamoff HeaderOffsetField =
    0x3c; // where the DOS stub keeps the PE header's offset

std::uint32_t readLittle(std::ifstream& file, std::streamoff at, int bytes) {
    unsigned char data[4] = {};
    // Clears the eof or fail state an earlier short read left, so this seek works.
    file.clear();
    file.seekg(at);
    file.read(reinterpret_cast<char*>(data), bytes);
    // A short read gives 0, which matches none of the signatures checked.
    if (file.gcount() != bytes) return 0;
    std::uint32_t value = 0;
    // Assembled from the last byte down, so bytes 4c 01 give 0x014c.
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | data[i];
    return value;
}
} // namespace

PluginFileKind pluginFileKind(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot load " + path + ": " + std::strerror(errno));
    if (readLittle(file, 0, 2) != 0x5a4d) return PluginFileKind::SharedLibrary; // "MZ"
    std::uint32_t peHeader = readLittle(file, HeaderOffsetField, 4);
    if (readLittle(file, peHeader, 4) != 0x00004550) // "PE\0\0"
        throw std::runtime_error(path + " starts like a Windows file but has no PE header");
    std::uint32_t machine = readLittle(file, peHeader + 4, 2);
    if (machine == MachineAmd64) return PluginFileKind::Windows64;
    if (machine == MachineI386) return PluginFileKind::Windows32;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04x", unsigned(machine));
    throw std::runtime_error(path + " is a Windows DLL for machine " + hex +
                             ", neither x86 nor x86-64");
}
