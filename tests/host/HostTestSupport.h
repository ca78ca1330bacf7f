#pragma once

// What the host's tests share: where the built programs and plug-ins are, a scratch directory
// per test, and running zubhost as a user would.

#include <sndfile.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct CommandRun {
    int status;
    std::string output; // standard output and standard error together
};

std::string toyPlugin(const std::string& fault = "None");
std::filesystem::path scratchDirectory(); // fresh and empty for the running test
// Fresh and empty, named `name`, in this run's own folder (for a test suite's shared files).
std::filesystem::path scratchDirectory(std::string name);
CommandRun runZubhost(const std::string& arguments);
// Runs a line of the shell, e.g. zubhost (ZUBHOST_PROGRAM) behind a pipe or as another user.
CommandRun runShell(const std::string& line);

// Why a test cannot mount in a mount namespace of its own here: not root, or the system refuses
// a private namespace or a mount in it (a chroot whose / is no mount point refuses to make /
// private). Empty when `unshare -m` gives one in which root mounts.
std::string privateMountsRefused();

// One note at 120 beats per minute: beat 0.25 lies at 0.125 s, frame 6000 at 48 kHz.
std::string writeOneNote(const std::filesystem::path& directory);

// Waits for `condition` to hold, looking again every few milliseconds, until it does or `givenUp`
// holds (say, the process that was to bring it about has ended); answers whether it holds. A
// limit of some minutes stops a hang, never a merely busy machine.
bool waitUntil(
    const std::function<bool()>& condition,
    const std::function<bool()>& givenUp = [] { return false; });
// Whether the child process `child` has ended, leaving it to be reaped.
bool childHasEnded(pid_t child);
// Waits for the process `pid` (any process, not only a child) to end; true when it has ended or
// was gone already, false only after the limit of some minutes that stops a hang.
bool waitForEnd(pid_t pid);

struct SoundFileContents {
    SF_INFO info{};
    std::vector<float> samples; // interleaved
};
// What libsndfile reads from `path`; info.frames 0 and no samples when it cannot open it.
SoundFileContents readOutput(const std::string& path);
// The audio file at `actual` holds the same samples as the one at `expected`, bit for bit, in the
// same format, and `expected` is not empty.
void expectSameSamples(const std::string& actual, const std::string& expected);
// The file's bytes, to show that a run left it untouched.
std::string fileBytes(const std::filesystem::path& path);
// zubhost info's report without the file and route it names (its first two lines), and with the
// record's editor flag taken out: the bridges announce no editor for a DLL, where the native
// library has one.
std::string bridgeComparable(const std::string& info);
