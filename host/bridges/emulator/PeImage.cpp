#include "PeImage.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

constexpr std::uint16_t MachineI386 = 0x14c;
constexpr std::uint16_t OptionalMagicPe32 = 0x10b;
constexpr std::uint32_t MaxImageSize = 256u << 20;
constexpr std::uint32_t DirectoryExport = 0;
constexpr std::uint32_t DirectoryImport = 1;
constexpr std::uint32_t DirectoryReloc = 5;
constexpr std::uint32_t DirectoryTls = 9;
constexpr std::uint16_t RelocAbsolute = 0;
constexpr std::uint16_t RelocHighLow = 3;

[[noreturn]] void damaged(const std::string& what) {
    throw std::runtime_error("not a usable 32-bit PE file: " + what);
}

std::uint32_t fileRead32(const std::vector<std::uint8_t>& file, std::size_t offset) {
    if (offset + 4 > file.size()) damaged("its headers end early");
    std::uint32_t value;
    std::memcpy(&value, file.data() + offset, 4);
    return value;
}

std::uint16_t fileRead16(const std::vector<std::uint8_t>& file, std::size_t offset) {
    if (offset + 2 > file.size()) damaged("its headers end early");
    std::uint16_t value;
    std::memcpy(&value, file.data() + offset, 2);
    return value;
}

} // namespace

PeImage::PeImage(const std::vector<std::uint8_t>& file) {
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') damaged("no MZ header");
    const std::size_t pe = fileRead32(file, 0x3C);
    if (fileRead32(file, pe) != 0x00004550) damaged("no PE signature");
    const std::size_t coff = pe + 4;
    if (fileRead16(file, coff) != MachineI386) damaged("not built for 32-bit x86");
    const std::uint32_t sectionCount = fileRead16(file, coff + 2);
    const std::uint32_t optionalSize = fileRead16(file, coff + 16);
    const std::size_t optional = coff + 20;
    if (fileRead16(file, optional) != OptionalMagicPe32) damaged("no PE32 optional header");
    entryPoint = fileRead32(file, optional + 16);
    imageBase = fileRead32(file, optional + 28);
    const std::uint32_t imageSize = fileRead32(file, optional + 56);
    const std::uint32_t headerSize = fileRead32(file, optional + 60);
    const std::uint32_t directoryCount = fileRead32(file, optional + 92);
    if (imageSize == 0 || imageSize > MaxImageSize) damaged("image size out of range");
    if (headerSize > imageSize || headerSize > file.size()) damaged("headers out of range");
    bytes.assign(imageSize, 0);
    std::memcpy(bytes.data(), file.data(), headerSize);

    auto directory = [&](std::uint32_t index, std::uint32_t& rva, std::uint32_t* size) {
        if (index >= directoryCount) return;
        rva = fileRead32(file, optional + 96 + 8 * index);
        if (size != nullptr) *size = fileRead32(file, optional + 100 + 8 * index);
    };
    directory(DirectoryExport, exportRvaStart, &exportSize);
    directory(DirectoryImport, importRva, nullptr);
    directory(DirectoryReloc, relocRva, &relocSize);
    directory(DirectoryTls, tlsRva, nullptr);

    const std::size_t sections = optional + optionalSize;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::size_t header = sections + 40 * i;
        const std::uint32_t virtualSize = fileRead32(file, header + 8);
        const std::uint32_t rva = fileRead32(file, header + 12);
        std::uint32_t rawSize = fileRead32(file, header + 16);
        const std::uint32_t rawOffset = fileRead32(file, header + 20);
        if (virtualSize != 0 && rawSize > virtualSize) rawSize = virtualSize;
        if (std::uint64_t(rawOffset) + rawSize > file.size())
            damaged("a section lies past the end");
        if (std::uint64_t(rva) + rawSize > imageSize) damaged("a section lies outside the image");
        if (rawSize > 0) std::memcpy(bytes.data() + rva, file.data() + rawOffset, rawSize);
    }
}

PeImage PeImage::fromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    return PeImage(file);
}

void PeImage::check(std::uint32_t rva, std::uint32_t length) const {
    if (std::uint64_t(rva) + length > bytes.size()) damaged("a table points outside the image");
}

std::uint32_t PeImage::read32(std::uint32_t rva) const {
    check(rva, 4);
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + rva, 4);
    return value;
}

std::uint16_t PeImage::read16(std::uint32_t rva) const {
    check(rva, 2);
    std::uint16_t value;
    std::memcpy(&value, bytes.data() + rva, 2);
    return value;
}

void PeImage::write32(std::uint32_t rva, std::uint32_t value) {
    check(rva, 4);
    std::memcpy(bytes.data() + rva, &value, 4);
}

std::string PeImage::readText(std::uint32_t rva) const {
    check(rva, 1);
    const char* start = reinterpret_cast<const char*>(bytes.data() + rva);
    const std::size_t length = strnlen(start, bytes.size() - rva);
    if (length == bytes.size() - rva) damaged("a name runs past the image");
    return std::string(start, length);
}

std::vector<PeImport> PeImage::imports() const {
    std::vector<PeImport> list;
    if (importRva == 0) return list;
    for (std::uint32_t entry = importRva;; entry += 20) {
        const std::uint32_t lookup = read32(entry);
        const std::uint32_t nameRva = read32(entry + 12);
        const std::uint32_t slots = read32(entry + 16);
        if (nameRva == 0 && slots == 0) break;
        const std::string library = readText(nameRva);
        const std::uint32_t names = lookup != 0 ? lookup : slots;
        for (std::uint32_t i = 0;; ++i) {
            const std::uint32_t thunk = read32(names + 4 * i);
            if (thunk == 0) break;
            PeImport item{library, "", 0, slots + 4 * i};
            if ((thunk & 0x80000000u) != 0)
                item.ordinal = std::uint16_t(thunk & 0xFFFF);
            else
                item.name = readText(thunk + 2);
            list.push_back(item);
        }
    }
    return list;
}

std::uint32_t PeImage::exportRvaByOrdinal(std::uint16_t ordinal) const {
    if (exportRvaStart == 0) return 0;
    const std::uint32_t base = read32(exportRvaStart + 16);
    const std::uint32_t count = read32(exportRvaStart + 20);
    if (ordinal < base || ordinal - base >= count) return 0;
    return read32(read32(exportRvaStart + 28) + 4 * (ordinal - base));
}

std::vector<std::pair<std::string, std::uint32_t>> PeImage::exports() const {
    std::vector<std::pair<std::string, std::uint32_t>> list;
    if (exportRvaStart == 0) return list;
    const std::uint32_t base = read32(exportRvaStart + 16);
    const std::uint32_t nameCount = read32(exportRvaStart + 24);
    const std::uint32_t names = read32(exportRvaStart + 32);
    const std::uint32_t ordinals = read32(exportRvaStart + 36);
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        const std::uint16_t ordinal = std::uint16_t(read16(ordinals + 2 * i) + base);
        list.emplace_back(readText(read32(names + 4 * i)), exportRvaByOrdinal(ordinal));
    }
    return list;
}

std::uint32_t PeImage::exportRva(const std::string& name) const {
    for (const auto& [exported, rva] : exports())
        if (exported == name) return rva;
    return 0;
}

void PeImage::relocate(std::uint32_t newBase) {
    const std::uint32_t delta = newBase - imageBase;
    if (delta == 0) return;
    if (relocRva == 0) damaged("it cannot move from its preferred base: no relocations");
    for (std::uint32_t block = relocRva; block + 8 <= relocRva + relocSize;) {
        const std::uint32_t page = read32(block);
        const std::uint32_t blockSize = read32(block + 4);
        if (blockSize < 8) damaged("a relocation block is too short");
        for (std::uint32_t entry = block + 8; entry + 2 <= block + blockSize; entry += 2) {
            const std::uint16_t item = read16(entry);
            const std::uint16_t kind = item >> 12;
            if (kind == RelocAbsolute) continue;
            if (kind != RelocHighLow) damaged("relocation of kind " + std::to_string(kind));
            const std::uint32_t target = page + (item & 0xFFF);
            write32(target, read32(target) + delta);
        }
        block += blockSize;
    }
    imageBase = newBase;
}

PeTlsDirectory PeImage::tls() const {
    return {read32(tlsRva), read32(tlsRva + 4), read32(tlsRva + 8), read32(tlsRva + 12),
            read32(tlsRva + 16)};
}
