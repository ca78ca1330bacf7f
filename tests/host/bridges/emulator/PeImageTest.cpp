// Reading 32-bit PE files: a damaged or foreign file is an error that says what is wrong.

#include "PeImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<std::uint8_t> probeFile() {
    std::ifstream in(std::string(LOADER_PROBE_DIR) + "/LoaderProbe.dll", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t peOffset(const std::vector<std::uint8_t>& file) {
    return std::uint32_t(file[0x3C] | file[0x3D] << 8);
}

std::uint32_t get32(const std::vector<std::uint8_t>& file, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, file.data() + offset, 4);
    return value;
}

void put32(std::vector<std::uint8_t>& file, std::size_t offset, std::uint32_t value) {
    std::memcpy(file.data() + offset, &value, 4);
}

// The probe's headers as a patch needs them: where its fields and tables lie in the file.
struct ProbeLayout {
    explicit ProbeLayout(const std::vector<std::uint8_t>& file) : file(file) {}
    std::size_t optional() const { return peOffset(file) + 24; }
    std::size_t imageSizeField() const { return optional() + 56; }
    std::uint32_t directoryRva(int index) const { return get32(file, optional() + 96 + 8 * index); }
    std::uint32_t directorySize(int index) const {
        return get32(file, optional() + 100 + 8 * index);
    }
    // The file offset of a relative address inside a section's data.
    std::size_t offsetOf(std::uint32_t rva) const {
        const std::size_t coff = peOffset(file) + 4;
        const std::size_t sections = optional() + (file[coff + 16] | file[coff + 17] << 8);
        for (std::size_t i = 0; i < std::size_t(file[coff + 2] | file[coff + 3] << 8); ++i) {
            const std::size_t header = sections + 40 * i;
            const std::uint32_t start = get32(file, header + 12);
            if (rva >= start && rva - start < get32(file, header + 16))
                return get32(file, header + 20) + (rva - start);
        }
        ADD_FAILURE() << "no section holds " << rva;
        return 0;
    }
    const std::vector<std::uint8_t>& file;
};

constexpr int DirectoryExport = 0;
constexpr int DirectoryImport = 1;
constexpr int DirectoryReloc = 5;

// Reads the file as the loader does, every table walked, in a child process whose address space
// may grow by at most 64 MiB: what it said, once it has ended. (AddressSanitizer reserves its
// shadow as address space, so there the limit cannot be set.)
std::string loadInChild(const std::vector<std::uint8_t>& file) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
#if !defined(__SANITIZE_ADDRESS__)
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, 7, "VmSize:") == 0) {
                const rlim_t limit = (std::stoull(line.substr(7)) << 10) + (64u << 20);
                const rlimit bound{limit, limit};
                setrlimit(RLIMIT_AS, &bound);
            }
#endif
        std::string said = "loaded";
        try {
            PeImage image(file);
            image.imports();
            image.exports();
            image.relocate(image.preferredBase() + 0x10000);
        } catch (const std::exception& error) {
            said = error.what();
        }
        (void)!write(pipeEnds[1], said.data(), said.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, std::size_t(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended with status " << status;
    return said;
}

} // namespace

TEST(PeImage, ReadsTheProbesTables) {
    PeImage image(probeFile());
    EXPECT_NE(image.exportRva("probeSpin"), 0u);
    EXPECT_EQ(image.exportRva("noSuchExport"), 0u);
    EXPECT_TRUE(image.hasTls());
    bool byOrdinal = false, byName = false;
    for (const PeImport& import : image.imports()) {
        byOrdinal |=
            import.library == "LoaderProbeHelper.dll" && import.name.empty() && import.ordinal == 7;
        byName |= import.library == "KERNEL32.dll" && import.name == "lstrcmpiA";
    }
    EXPECT_TRUE(byOrdinal);
    EXPECT_TRUE(byName);
}

TEST(PeImage, RefusesDamagedAndForeignFiles) {
    const std::vector<std::uint8_t> good = probeFile();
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
        std::vector<std::uint8_t> file = good;
        if (item.cut)
            file.resize(item.offset);
        else
            file[item.offset] = item.value;
        try {
            PeImage image(file);
            ADD_FAILURE() << item.what << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(item.expected), std::string::npos)
                << item.what << ": " << error.what();
        }
    }
}

// Files made to exhaust the loader, each from the probe with a few bytes changed: every one is
// refused, within the child's memory, and none makes the loader walk in circles.
TEST(PeImage, RefusesTablesThatClaimMoreThanTheFileHolds) {
    const std::vector<std::uint8_t> good = probeFile();
    ASSERT_EQ(loadInChild(good), "loaded");
    const ProbeLayout layout(good);
    const std::uint32_t imageSize = get32(good, layout.imageSizeField());
    const std::size_t exports = layout.offsetOf(layout.directoryRva(DirectoryExport));
    const std::size_t imports = layout.offsetOf(layout.directoryRva(DirectoryImport));
    const std::size_t relocations = layout.offsetOf(layout.directoryRva(DirectoryReloc));
    const std::uint32_t firstBlock = get32(good, relocations + 4);
    ASSERT_LT(firstBlock, layout.directorySize(DirectoryReloc)) << "the probe has one block";
    const struct {
        const char* what;
        std::vector<std::pair<std::size_t, std::uint32_t>> patch; // file offset, new value
        const char* expected;
    } cases[] = {
        // The second block's size leads the walk back to the first, round the 32-bit addresses.
        {"relocation blocks in a cycle",
         {{relocations + firstBlock + 4, 0u - firstBlock}},
         "a relocation block runs past its table"},
        {"an image of 255 MiB",
         {{layout.imageSizeField(), 255u << 20}},
         "is far larger than the file"},
        // 16 MiB of zeros past the sections, where each name's address is 0: the headers' "MZ".
        {"four million export names",
         {{layout.imageSizeField(), imageSize + (16u << 20)},
          {exports + 24, 4u << 20},
          {exports + 32, imageSize},
          {exports + 36, imageSize}},
         "its export table claims more than the file holds"},
        {"import slots past the image",
         {{imports + 16, 0xFFFFFFF0u}},
         "a table points outside the image"},
    };
    for (const auto& item : cases) {
        std::vector<std::uint8_t> file = good;
        for (const auto& [offset, value] : item.patch)
            put32(file, offset, value);
        const std::string said = loadInChild(file);
        EXPECT_NE(said.find(item.expected), std::string::npos) << item.what << ": " << said;
    }
}
