// Reading 32-bit PE files: a damaged or foreign file is an error that says what is wrong.

#include "PeImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Reads the probe DLL whole as raw bytes; if the file cannot be opened the vector is empty, and
// the tests below then fail at construction.
std::vector<std::uint8_t> probeFile() {
    std::ifstream in(std::string(LOADER_PROBE_DIR) + "/LoaderProbe.dll", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 16-bit little-endian PE header offset stored at 0x3C; bytes 0x80, 0x00 give 0x80.
std::uint32_t peOffset(const std::vector<std::uint8_t>& file) {
    return std::uint32_t(file[0x3C] | file[0x3D] << 8);
}

} // namespace

TEST(PeImage, ReadsTheProbesTables) {
    PeImage image(probeFile());
    EXPECT_NE(image.exportRva("probeSpin"), 0u);
    EXPECT_EQ(image.exportRva("noSuchExport"), 0u);
    EXPECT_TRUE(image.hasTls());
    bool byOrdinal = false, byName = false;
    for (const PeImport& import : image.imports()) {
        // An import by ordinal alone carries no name, only its number.
        byOrdinal |=
            import.library == "LoaderProbeHelper.dll" && import.name.empty() && import.ordinal == 7;
        byName |= import.library == "KERNEL32.dll" && import.name == "lstrcmpiA";
    }
    EXPECT_TRUE(byOrdinal);
    EXPECT_TRUE(byName);
}

TEST(PeImage, RefusesDamagedAndForeignFiles) {
    const std::vector<std::uint8_t> good = probeFile();
    // Offsets in the cases count from the PE signature: its 4 bytes come first, then the machine
    // field at pe + 4, and the optional header's magic at pe + 24, whose high byte at pe + 25 set
    // to 0x02 marks PE32+.
    const std::uint32_t pe = peOffset(good);
    const struct {
        const char* what;
        std::size_t offset; // the byte changed, or the length kept when `cut`
        std::uint8_t value;
        bool cut;
        const char* expected;
    } cases[] = {
        {"empty", 0, 0, true, "no MZ header"},
        {"no MZ", 0, 'X', false, "no MZ header"},
        {"no PE signature", pe, 'X', false, "no PE signature"},
        {"64-bit machine", pe + 4, 0x64, false, "not built for 32-bit x86"},
        {"PE32+ header", pe + 25, 0x02, false, "no PE32 optional header"},
        {"headers cut", pe + 30, 0, true, "headers end early"},
        {"sections cut", 0x500, 0, true, "past the end"},
    };
    for (const auto& item : cases) {
        // Each case damages a fresh copy, so exactly one fault is tested at a time.
        std::vector<std::uint8_t> file = good;
        if (item.cut)
            file.resize(item.offset);
        else
            file[item.offset] = item.value;
        try {
            PeImage image(file);
            // Reached only if the constructor accepted the damaged file.
            ADD_FAILURE() << item.what << " was accepted";
        } catch (const std::runtime_error& error) {
            // Only a substring of the message is required, so extra detail in it still passes.
            EXPECT_NE(std::string(error.what()).find(item.expected), std::string::npos)
                << item.what << ": " << error.what();
        }
    }
}
