/*
 * Shared helpers for the host tests: they give each test an empty folder inside one folder per
 * run, run zubhost or any shell line and capture its status and combined output, wait on
 * conditions and processes under a hang limit, and read or compare audio files. The run folder is
 * made on the first scratchDirectory call and lives in a gtest global environment, whose TearDown
 * deletes it only if the whole run passed. The no-argument scratchDirectory must be called inside
 * a running test, since it names the folder after that test.
 */
#include "HostTestSupport.h"

#include "MidiFileWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// With the default fault this gives TOY_PLUGIN_DIR + "/ToyGateNone.so".
std::string toyPlugin(const std::string& fault) {
    return std::string(TOY_PLUGIN_DIR) + "/ToyGate" + fault + ".so";
}

namespace {
// Long enough for any busy machine; a wait that reaches it has hung.
constexpr std::chrono::minutes HangLimit{5};

// Each run of a test program keeps its files in a folder of its own, so that runs side by side
// (two checkouts, or a build server beside a developer) never meet. The folder goes when the run
// passed and stays, to be looked into, when a test failed.
class RunFolder : public testing::Environment {
public:
    // Made on first use only; mkdtemp overwrites the XXXXXX in the string itself, so afterwards
    // `pattern` holds the real folder name, and later calls return that same path.
    const std::filesystem::path& path() {
        if (made.empty()) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "zubhost-tests-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr)
                throw std::filesystem::filesystem_error(
                    "cannot make the test run's folder", pattern,
                    std::error_code(errno, std::generic_category()));
            made = pattern;
            // Open to read as /tmp's folders are: a test may run zubhost as another user.
            std::filesystem::permissions(
                made, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                          std::filesystem::perms::others_exec);
        }
        return made;
    }
    // Clearing `made` means a later path() call makes a new folder rather than returning a deleted
    // one.
    void TearDown() override {
        if (!made.empty() && testing::UnitTest::GetInstance()->Passed())
            std::filesystem::remove_all(made);
        made.clear();
    }

private:
    std::filesystem::path made;
};

// gtest owns the environment once it is added; this reference is only how the helpers below reach
// it.
RunFolder& runFolder = *static_cast<RunFolder*>(testing::AddGlobalTestEnvironment(new RunFolder));
} // namespace

std::filesystem::path scratchDirectory() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // The folder is named "Suite.Test" after the test that is running.
    return scratchDirectory(std::string(test->test_suite_name()) + "." + test->name());
}

std::filesystem::path scratchDirectory(std::string name) {
    // Parameterized tests have '/' in their names; replacing it keeps the name one folder deep
    // instead of nested.
    for (char& c : name)
        if (c == '/') c = '_';
    auto directory = runFolder.path() / name;
    // Removing first is what makes the folder empty even when an earlier call used the same name.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory;
}

CommandRun runZubhost(const std::string& arguments) {
    return runShell(std::string(ZUBHOST_PROGRAM) + " " + arguments);
}

CommandRun runShell(const std::string& line) {
    std::string command = line + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // A failed popen answers status -1 with no output.
    CommandRun run{-1, ""};
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer;
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        run.output.append(buffer.data(), got);
    int status = pclose(pipe);
    // A shell killed by a signal reads as -1, just as a failed popen does.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string privateMountsRefused() {
    if (geteuid() != 0) return "mounting in a namespace of its own needs root";
    // The namespace ends with the shell, and the small /dev/shm with it.
    CommandRun probe = runShell("unshare -m sh -c 'mount -t tmpfs -o size=16k tmpfs /dev/shm'");
    // An empty answer means the test may mount; any other text is the reason it may not.
    if (probe.status == 0) return "";
    return "this system gives no private mount namespace to mount in (" +
           probe.output.substr(0, probe.output.find('\n')) + ")";
}

std::string writeOneNote(const std::filesystem::path& directory) {
    MidiFileWriter writer;
    writer.setTempo(0.0, 120.0);
    writer.addNote(0.25, 0.5, 60, 100);
    std::string path = (directory / "note.mid").string();
    writer.save(path);
    return path;
}

bool waitUntil(const std::function<bool()>& condition, const std::function<bool()>& givenUp) {
    const auto limit = std::chrono::steady_clock::now() + HangLimit;
    while (!condition()) {
        // On giving up, or past the limit, the condition is checked once more, so one that came
        // true during the last sleep still counts.
        if (givenUp() || std::chrono::steady_clock::now() > limit) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool childHasEnded(pid_t child) {
    siginfo_t ended{};
    // WNOWAIT leaves the child to be reaped later. With WNOHANG, si_pid stays 0 while the child
    // runs, which is why `ended` starts zeroed; a failing waitid, such as for no such child, also
    // counts as ended.
    return waitid(P_PID, id_t(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           ended.si_pid != 0;
}

bool waitForEnd(pid_t pid) {
    int process = int(syscall(SYS_pidfd_open, pid, 0));
    // ESRCH means the process is already gone, which counts as ended; any other failure answers
    // false.
    if (process < 0) return errno == ESRCH;
    pollfd ended{process, POLLIN, 0};
    const int milliseconds = int(std::chrono::milliseconds(HangLimit).count());
    int ready = 0;
    // The pidfd becomes readable when the process ends; poll is retried after a signal, and 0
    // ready means the limit passed.
    do
        ready = poll(&ended, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    close(process);
    return ready > 0;
}

SoundFileContents readOutput(const std::string& path) {
    SoundFileContents output;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &output.info);
    if (file == nullptr) return output;
    // Interleaved: for example, 100 stereo frames take 200 floats.
    output.samples.resize(std::size_t(output.info.frames * output.info.channels));
    sf_readf_float(file, output.samples.data(), output.info.frames);
    sf_close(file);
    return output;
}

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void expectSameSamples(const std::string& actualPath, const std::string& expectedPath) {
    SoundFileContents expected = readOutput(expectedPath);
    SoundFileContents actual = readOutput(actualPath);
    ASSERT_GT(expected.info.frames, 0) << expectedPath;
    ASSERT_EQ(actual.info.frames, expected.info.frames);
    ASSERT_EQ(actual.info.format, expected.info.format);
    ASSERT_EQ(actual.samples.size(), expected.samples.size());
    // memcmp compares bits, so 0.0 and -0.0 differ.
    EXPECT_EQ(std::memcmp(actual.samples.data(), expected.samples.data(),
                          expected.samples.size() * sizeof(float)),
              0);
}

std::string bridgeComparable(const std::string& info) {
    // For "file\nroute\nrest" this finds the second newline and keeps "rest"; with fewer than two
    // newlines the result is empty.
    const std::size_t second = info.find('\n', info.find('\n') + 1);
    std::string rest = second == std::string::npos ? "" : info.substr(second + 1);
    const std::string withEditor = "0x19 HasEditor ";
    const std::size_t flags = rest.find(withEditor);
    // Only the first occurrence is replaced.
    if (flags != std::string::npos) rest.replace(flags, withEditor.size(), "0x18 ");
    return rest;
}
