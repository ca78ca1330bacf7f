/*
 * Turns a 32-bit x86 PE file into the memory image a loader would build and answers questions
 * about its tables. The constructor checks the headers against the raw file and fills a
 * zero-cleared buffer of the declared image size. It copies the headers, then each section's file
 * bytes to its relative address, and records where the export, import, relocation and TLS
 * directories start. Every later read goes through check, which bounds it by the image. Table
 * walks also spend a WalkBudget sized to the file, so counts larger than the file could hold stop
 * with an error. relocate rewrites the buffer in place and moves imageBase to match.
 */
#include "PeImage.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

constexpr std::uint16_t MachineI386 = 0x14c;
constexpr std::uint16_t OptionalMagicPe32 = 0x10b;
// 256 << 20 is 268435456 bytes, which caps both the declared image size and the file fromFile will
// read.
constexpr std::uint32_t MaxImageSize = 256u << 20;
// The image's room beyond the bytes of its file: zero-filled data and the gaps that section
// alignment leaves. A DLL of this interface needs little; a file claiming far more is damaged.
constexpr std::uint64_t MaxUnbackedBytes = 32u << 20;
constexpr std::uint32_t DirectoryExport = 0;
constexpr std::uint32_t DirectoryImport = 1;
constexpr std::uint32_t DirectoryReloc = 5;
constexpr std::uint32_t DirectoryTls = 9;
constexpr std::uint16_t RelocAbsolute = 0;
constexpr std::uint16_t RelocHighLow = 3;

// Every failure while parsing or reading ends here, as a std::runtime_error with one common
// prefix.
[[noreturn]] void damaged(const std::string& what) {
    throw std::runtime_error("not a usable 32-bit PE file: " + what);
}

// Header fields are read from the raw file before the image buffer exists, so these readers check
// bounds against the file instead of the image.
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

// What one walk over a table may read. A well-formed file stores each entry and each name of its
// tables once, so together they never take more bytes than the file has; a table that claims
// more (a huge count, entries that share their names) is damaged.
class WalkBudget {
public:
    // Each call to spend takes bytes from one shared allowance and throws as soon as a request
    // exceeds what is left, so the walk stops on the step that overspends.
    WalkBudget(std::uint64_t bytes, const char* table) : left(bytes), table(table) {}
    void spend(std::uint64_t bytes) {
        if (bytes > left) damaged(std::string("its ") + table + " claims more than the file holds");
        left -= bytes;
    }

private:
    std::uint64_t left;
    const char* table;
};

} // namespace

PeImage::PeImage(const std::vector<std::uint8_t>& file) {
    // 0x40 bytes are the least that can hold the word at 0x3C, which gives the file offset of the
    // PE signature.
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') damaged("no MZ header");
    const std::size_t pe = fileRead32(file, 0x3C);
    if (fileRead32(file, pe) != 0x00004550) damaged("no PE signature");
    const std::size_t coff = pe + 4;
    if (fileRead16(file, coff) != MachineI386) damaged("not built for 32-bit x86");
    // The COFF header gives the section count at +2 and the optional header's size at +16, and the
    // optional header starts right after its 20 bytes.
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
    // A 1 MiB file may declare an image of up to 33 MiB; anything larger is rejected before the
    // buffer is allocated.
    if (imageSize > file.size() + MaxUnbackedBytes)
        damaged("its image of " + std::to_string(imageSize) + " bytes is far larger than the file");
    // headerSize is bounded by both sizes, so the memcpy below stays inside both the image buffer
    // and the file.
    if (headerSize > imageSize || headerSize > file.size()) damaged("headers out of range");
    fileSize = file.size();
    // The buffer starts zeroed, so bytes that no section supplies read as zero.
    bytes.assign(imageSize, 0);
    std::memcpy(bytes.data(), file.data(), headerSize);

    // Each directory entry is 8 bytes starting at optional + 96: its address, then its size. The
    // relocation entry (index 5) is read at optional + 136. Entries at or past directoryCount are
    // never read and keep their zero, which the readers treat as an absent table.
    auto directory = [&](std::uint32_t index, std::uint32_t& rva, std::uint32_t* size) {
        if (index >= directoryCount) return;
        rva = fileRead32(file, optional + 96 + 8 * index);
        if (size != nullptr) *size = fileRead32(file, optional + 100 + 8 * index);
    };
    directory(DirectoryExport, exportRvaStart, &exportSize);
    directory(DirectoryImport, importRva, nullptr);
    directory(DirectoryReloc, relocRva, &relocSize);
    directory(DirectoryTls, tlsRva, nullptr);

    // The section table is found through the declared optional header size, not a fixed offset.
    const std::size_t sections = optional + optionalSize;
    WalkBudget sectionData(file.size(), "section table");
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        // Section headers are 40 bytes each: virtual size at +8, address at +12, raw size at +16,
        // raw offset at +20.
        const std::size_t header = sections + 40 * i;
        const std::uint32_t virtualSize = fileRead32(file, header + 8);
        const std::uint32_t rva = fileRead32(file, header + 12);
        std::uint32_t rawSize = fileRead32(file, header + 16);
        const std::uint32_t rawOffset = fileRead32(file, header + 20);
        // Only the part of the raw data that the section's virtual size covers is copied. A
        // virtual size of 0 leaves the raw size as it is.
        if (virtualSize != 0 && rawSize > virtualSize) rawSize = virtualSize;
        // The sums are taken in 64 bits so that a huge offset or address cannot wrap around and
        // pass the test.
        if (std::uint64_t(rawOffset) + rawSize > file.size())
            damaged("a section lies past the end");
        if (std::uint64_t(rva) + rawSize > imageSize) damaged("a section lies outside the image");
        sectionData.spend(rawSize); // each byte of the file belongs to one section at most
        // Sections are copied in table order, so where two overlap the later one's bytes remain.
        if (rawSize > 0) std::memcpy(bytes.data() + rva, file.data() + rawOffset, rawSize);
    }
}

PeImage PeImage::fromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot open " + path);
    // The size is checked from the end position before any byte is read, so an oversized file is
    // never loaded into memory.
    if (std::uint64_t(in.tellg()) > MaxImageSize) damaged("the file is larger than any image");
    in.seekg(0);
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    return PeImage(file);
}

void PeImage::check(std::uint64_t rva, std::uint64_t length) const {
    // length is compared with the room left after rva, so no sum can overflow. With 0x1000 image
    // bytes, rva 0xFFE and length 4 fail, because only 2 bytes remain.
    if (rva > bytes.size() || length > bytes.size() - rva)
        damaged("a table points outside the image");
}

std::uint32_t PeImage::read32(std::uint64_t rva) const {
    check(rva, 4);
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + rva, 4);
    return value;
}

std::uint16_t PeImage::read16(std::uint64_t rva) const {
    check(rva, 2);
    std::uint16_t value;
    std::memcpy(&value, bytes.data() + rva, 2);
    return value;
}

void PeImage::write32(std::uint64_t rva, std::uint32_t value) {
    check(rva, 4);
    std::memcpy(bytes.data() + rva, &value, 4);
}

std::string PeImage::readText(std::uint64_t rva) const {
    check(rva, 1);
    const char* start = reinterpret_cast<const char*>(bytes.data() + rva);
    // The search never looks past the image. A name with no terminator before the end is rejected
    // instead of being cut short.
    const std::size_t length = strnlen(start, bytes.size() - rva);
    if (length == bytes.size() - rva) damaged("a name runs past the image");
    return std::string(start, length);
}

std::vector<PeImport> PeImage::imports() const {
    std::vector<PeImport> list;
    if (importRva == 0) return list;
    WalkBudget budget(fileSize, "import table");
    // Import descriptors are 20 bytes each. The list ends at the first descriptor whose name and
    // slot addresses are both zero.
    for (std::uint64_t entry = importRva;; entry += 20) {
        budget.spend(20);
        const std::uint32_t lookup = read32(entry);
        const std::uint32_t nameRva = read32(entry + 12);
        const std::uint32_t slots = read32(entry + 16);
        if (nameRva == 0 && slots == 0) break;
        const std::string library = readText(nameRva);
        budget.spend(library.size() + 1);
        // Names come from the lookup table when there is one, otherwise from the address table
        // itself; the slot addresses always point into the address table.
        const std::uint32_t names = lookup != 0 ? lookup : slots;
        for (std::uint64_t i = 0;; ++i) {
            budget.spend(4);
            const std::uint32_t thunk = read32(names + 4 * i);
            if (thunk == 0) break;
            check(slots + 4 * i, 4); // the loader writes the bound address there
            PeImport item{library, "", 0, std::uint32_t(slots + 4 * i)};
            // A set high bit marks an import by ordinal, held in the low 16 bits. Otherwise the
            // thunk is the address of a 2-byte hint followed by the name.
            if ((thunk & 0x80000000u) != 0)
                item.ordinal = std::uint16_t(thunk & 0xFFFF);
            else
                item.name = readText(std::uint64_t(thunk) + 2);
            // An ordinal import has an empty name and so is charged 3 bytes, the same as a hint
            // with only a terminator.
            budget.spend(2 + item.name.size() + 1);
            list.push_back(item);
        }
    }
    return list;
}

std::uint32_t PeImage::exportRvaByOrdinal(std::uint16_t ordinal) const {
    if (exportRvaStart == 0) return 0;
    // The export directory gives the ordinal base at +16, the function count at +20 and the
    // address table at +28. Ordinal 5 with base 1 reads entry 4, at table + 16.
    const std::uint32_t base = read32(exportRvaStart + 16);
    const std::uint32_t count = read32(exportRvaStart + 20);
    // An ordinal below the base or past the function count answers 0, the same as a missing
    // export.
    if (ordinal < base || ordinal - base >= count) return 0;
    return read32(read32(exportRvaStart + 28) + 4ull * (ordinal - base));
}

std::vector<std::pair<std::string, std::uint32_t>> PeImage::exports() const {
    std::vector<std::pair<std::string, std::uint32_t>> list;
    if (exportRvaStart == 0) return list;
    // The name ordinals stored in the file are indexes from the base. Adding the base turns them
    // back into ordinals, which exportRvaByOrdinal subtracts again.
    const std::uint32_t base = read32(exportRvaStart + 16);
    const std::uint32_t nameCount = read32(exportRvaStart + 24);
    const std::uint32_t names = read32(exportRvaStart + 32);
    const std::uint32_t ordinals = read32(exportRvaStart + 36);
    WalkBudget budget(fileSize, "export table");
    for (std::uint64_t i = 0; i < nameCount; ++i) {
        const std::uint16_t ordinal = std::uint16_t(read16(ordinals + 2 * i) + base);
        std::string name = readText(read32(names + 4 * i));
        // Each named export is charged its 2-byte ordinal, its 4-byte name pointer and its name
        // with terminator.
        budget.spend(2 + 4 + name.size() + 1);
        list.emplace_back(std::move(name), exportRvaByOrdinal(ordinal));
    }
    return list;
}

std::uint32_t PeImage::exportRva(const std::string& name) const {
    // The whole export list is rebuilt on every lookup, so each call costs a full walk of the name
    // table.
    for (const auto& [exported, rva] : exports())
        if (exported == name) return rva;
    return 0;
}

void PeImage::relocate(std::uint32_t newBase) {
    // The difference wraps in 32 bits, so moving down also works. Going from 0x10000000 to
    // 0x0FFF0000 gives 0xFFFF0000, and each patched address wraps to the lower value.
    const std::uint32_t delta = newBase - imageBase;
    // Loading at the preferred base needs no table, so a file without relocations only fails when
    // it has to move.
    if (delta == 0) return;
    if (relocRva == 0) damaged("it cannot move from its preferred base: no relocations");
    check(relocRva, relocSize);
    const std::uint64_t end = std::uint64_t(relocRva) + relocSize;
    // Each block moves the walk forward by its size, within the table: it ends.
    for (std::uint64_t block = relocRva; block + 8 <= end;) {
        const std::uint32_t page = read32(block);
        const std::uint32_t blockSize = read32(block + 4);
        // A block shorter than its own 8-byte header would not move the walk forward.
        if (blockSize < 8) damaged("a relocation block is too short");
        if (blockSize > end - block) damaged("a relocation block runs past its table");
        // Entries are 2 bytes each after the block's 8-byte header: the kind in the top 4 bits and
        // the offset within the page in the low 12.
        for (std::uint64_t entry = block + 8; entry + 2 <= block + blockSize; entry += 2) {
            const std::uint16_t item = read16(entry);
            const std::uint16_t kind = item >> 12;
            // Absolute entries only pad a block to its size and change nothing.
            if (kind == RelocAbsolute) continue;
            if (kind != RelocHighLow) damaged("relocation of kind " + std::to_string(kind));
            const std::uint64_t target = std::uint64_t(page) + (item & 0xFFF);
            // write32 checks the target, so an entry pointing outside the image throws instead of
            // writing.
            write32(target, read32(target) + delta);
        }
        block += blockSize;
    }
    // After this, preferredBase reports the new base, and a second relocate works out its
    // difference from this base.
    imageBase = newBase;
}

PeTlsDirectory PeImage::tls() const {
    // The five words are read at directory offsets 0, 4, 8, 12 and 16, each bounded by read32
    // against the image.
    const std::uint64_t directory = tlsRva;
    return {read32(directory), read32(directory + 4), read32(directory + 8), read32(directory + 12),
            read32(directory + 16)};
}
