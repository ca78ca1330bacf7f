#pragma once

// A 32-bit x86 PE file laid out as the loader sees it in memory: headers and sections at their
// relative addresses, with readers for the import, export, relocation and TLS tables. Every read
// is checked against the image, so a damaged file gives an error, never a wild read; and every
// table walk is bounded by what the file holds, so a file whose tables claim huge counts or
// point at one another fails at once instead of taking time and memory.

#include <cstdint>
#include <string>
#include <vector>

struct PeImport {
    std::string library;      // as the file names it, e.g. "KERNEL32.dll"
    std::string name;         // empty when imported by ordinal
    std::uint16_t ordinal{0}; // meaningful when name is empty
    std::uint32_t slotRva{0}; // the import address table entry the loader fills
};

struct PeTlsDirectory {
    std::uint32_t templateStart{0}; // addresses as stored, after relocation
    std::uint32_t templateEnd{0};
    std::uint32_t indexAddress{0};
    std::uint32_t callbacksAddress{0};
    std::uint32_t zeroFill{0};
};

class PeImage {
public:
    // Throws std::runtime_error naming what is wrong with the file.
    explicit PeImage(const std::vector<std::uint8_t>& file);
    static PeImage fromFile(const std::string& path);

    std::uint32_t preferredBase() const { return imageBase; }
    std::uint32_t size() const { return std::uint32_t(bytes.size()); }
    std::uint32_t entryRva() const { return entryPoint; }
    std::vector<std::uint8_t>& memory() { return bytes; }
    const std::vector<std::uint8_t>& memory() const { return bytes; }

    std::vector<PeImport> imports() const;
    // Relative address of an export by name or by ordinal; 0 when there is none.
    std::uint32_t exportRva(const std::string& name) const;
    std::uint32_t exportRvaByOrdinal(std::uint16_t ordinal) const;
    // Every named export with its relative address, for naming fault locations.
    std::vector<std::pair<std::string, std::uint32_t>> exports() const;
    // Adds newBase - preferredBase to every address the base relocations list.
    void relocate(std::uint32_t newBase);
    bool hasTls() const { return tlsRva != 0; }
    PeTlsDirectory tls() const; // the directory as it stands (after relocate)

    // Addresses are taken wide, so that a table's start plus its offset cannot wrap around.
    std::uint32_t read32(std::uint64_t rva) const;
    std::uint16_t read16(std::uint64_t rva) const;
    std::string readText(std::uint64_t rva) const;

private:
    void write32(std::uint64_t rva, std::uint32_t value);
    void check(std::uint64_t rva, std::uint64_t length) const;

    std::vector<std::uint8_t> bytes;
    std::uint64_t fileSize{0};
    std::uint32_t imageBase{0};
    std::uint32_t entryPoint{0};
    std::uint32_t importRva{0};
    std::uint32_t exportRvaStart{0};
    std::uint32_t exportSize{0};
    std::uint32_t relocRva{0};
    std::uint32_t relocSize{0};
    std::uint32_t tlsRva{0};
};
