/*
 * Shows a Windows plug-in's editor by running a Windows program under Wine. The plug-in and
 * picture paths are turned into Wine paths, Wine's standard error goes to a log file, and the
 * program's output is relayed to `report` line by line, except that an "error: " line is kept as
 * the failure. The time limit first covers opening the editor; the "editor open" line restarts it
 * when a picture is wanted, and otherwise the wait becomes a day. Afterwards a timeout, an error
 * line and then the process's ending decide what is thrown.
 */
#include "WineEditor.h"

#include "PluginRoute.h"
#include "WineProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr char ProgramName[] = "editor-host.exe";
// Its length without the terminator, 7, is what show strips from an error line.
constexpr char ErrorPrefix[] = "error: ";
constexpr char OpenPrefix[] = "editor open";
// 24 × 3600 = 86400 s: the wait after opening when no picture was asked for.
constexpr double ForeverSeconds = 24.0 * 3600.0;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Standard error sent to a file while the object lives; processes started meanwhile keep it.
class StandardErrorTo {
public:
    // dup2 leaves descriptor 2 without close-on-exec, so children inherit the file. The saved copy
    // gets close-on-exec and a number of at least 3, so it reaches no child and takes none of 0–2.
    // The flush sends text already buffered to the old destination.
    explicit StandardErrorTo(const std::string& path) {
        int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0) throw std::runtime_error("cannot write " + path);
        std::fflush(stderr);
        saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
        dup2(file, 2);
        close(file);
    }
    ~StandardErrorTo() {
        dup2(saved, 2);
        close(saved);
    }
    StandardErrorTo(const StandardErrorTo&) = delete;
    StandardErrorTo& operator=(const StandardErrorTo&) = delete;

private:
    int saved{-1};
};

// The log's last line, as the likeliest to say why Wine gave up.
std::string lastLine(const std::string& path) {
    std::ifstream log(path);
    std::string line, last;
    while (std::getline(log, line))
        if (!line.empty()) last = line;
    return last;
}

} // namespace

// Absolute and normalised, then slashes flipped under Wine's Z: drive: "plug/../x.dll" run from
// /work gives "Z:\work\x.dll".
std::string WineEditor::windowsPath(const std::string& path) {
    std::string windows = "Z:" + std::filesystem::absolute(path).lexically_normal().string();
    for (char& c : windows)
        if (c == '/') c = '\\';
    return windows;
}

// The copy beside the running executable wins over the build directory; throws when neither is
// readable.
std::string WineEditor::program() {
    std::vector<std::string> places{executableDirectory() + "/" + ProgramName,
                                    std::string(ZUBHOST_WINDOWS_BUILD) + "/bin/" + ProgramName};
    for (const std::string& place : places)
        if (access(place.c_str(), R_OK) == 0) return place;
    throw std::runtime_error(std::string(ProgramName) + ", which shows Windows editors, is " +
                             "neither beside zubhost nor in " + ZUBHOST_WINDOWS_BUILD +
                             "/bin: build the win64 preset first");
}

void WineEditor::show(const EditorRequest& request, const std::string& picture,
                      const std::string& wineLog, const std::string& display,
                      std::ostream& report) {
    WineProcess::Environment environment;
    // DISPLAY is set only when given; otherwise the environment entries stay empty.
    if (!display.empty()) environment.emplace_back("DISPLAY", display);
    // The Windows side reads the same words, with its files given as Wine paths.
    EditorRequest forWindows = request;
    forWindows.plugin = windowsPath(request.plugin);
    // Only converted when a picture was requested, using the `picture` argument's path.
    if (!request.picture.empty()) forWindows.picture = windowsPath(picture);
    // Must come before the process starts so Wine inherits the redirected standard error; it is
    // restored when show returns or throws.
    StandardErrorTo quiet(wineLog);
    WineProcess process(program(), forWindows.words("--picture"), environment);
    const double limit = request.timeLimitSeconds;
    Clock::time_point start = Clock::now();
    std::string failure;
    bool open = false;
    std::string line;
    char c = 0;
    for (;;) {
        // Before opening, or after opening with a picture, the wait is what remains of the limit
        // since `start`: a limit of 30 s with 12 s gone waits 18 s. An overshoot gives a zero
        // wait.
        const double wait =
            open && request.picture.empty() ? ForeverSeconds : limit - secondsSince(start);
        if (!process.receive(&c, 1, std::max(wait, 0.0))) break;
        if (c != '\n') {
            line += c;
            continue;
        }
        // Error lines are not relayed; if several come, the last one is kept.
        if (line.rfind(ErrorPrefix, 0) == 0)
            failure = line.substr(sizeof ErrorPrefix - 1);
        else
            report << line << '\n' << std::flush;
        // Only the first "editor open" line restarts the clock.
        if (!open && line.rfind(OpenPrefix, 0) == 0) {
            open = true;
            start = Clock::now();
        }
        line.clear();
    }
    if (process.timedOut()) {
        process.kill();
        std::ostringstream message;
        message << "the editor " << (open ? "did not finish" : "did not open") << " within "
                << limit << " s and was killed";
        throw std::runtime_error(message.str());
    }
    // Waits up to the limit for the process to end; an empty ending means it is still running.
    const std::string ending = process.ending(limit);
    // A reported error outranks the exit status.
    if (!failure.empty()) throw std::runtime_error(failure);
    if (ending.empty()) {
        process.kill();
        throw std::runtime_error("the editor's program closed its output but did not end");
    }
    if (ending != "exited with status 0") {
        // The log's last non-empty line is appended as Wine's likeliest explanation.
        const std::string said = lastLine(wineLog);
        throw std::runtime_error("the editor's program under Wine " + ending +
                                 (said.empty() ? "" : " (Wine said: " + said + ")"));
    }
}
