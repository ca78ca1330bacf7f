#include "Validator.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {
// Lines from the child: a kind word, then the text.
constexpr char FailWord[] = "fail ";
constexpr char NoteWord[] = "note ";

void writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = write(fd, data, left);
        if (written <= 0) return;
        data += written;
        left -= std::size_t(written);
    }
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(got));
    return text;
}

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// Runs in the child: the check, then its findings down the pipe. Never returns.
[[noreturn]] void runChild(const Check& check, const std::string& path, std::uint64_t seed,
                           int fd) {
    alarm(Validator::TimeLimitSeconds);
    std::string report;
    try {
        PluginModule module(path);
        CheckContext context(module, seed);
        check.run(context);
        for (const std::string& failure : context.failures())
            report += FailWord + oneLine(failure) + '\n';
        if (context.totalFailures() > context.failures().size())
            report += FailWord + std::string("... and ") +
                      std::to_string(context.totalFailures() - context.failures().size()) +
                      " more\n";
        for (const std::string& note : context.notes())
            report += NoteWord + oneLine(note) + '\n';
    } catch (const std::exception& error) {
        report += FailWord + oneLine(error.what()) + '\n';
    }
    writeAll(fd, report);
    _exit(0); // no exit handlers: the parent owns the process's shared state
}
} // namespace

std::uint64_t Validator::seedFor(std::uint64_t runSeed, const std::string& checkName) {
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a of the name
    for (unsigned char c : checkName)
        hash = (hash ^ c) * 1099511628211ull;
    std::uint64_t z = runSeed ^ hash; // then one splitmix64 step to spread it
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

Validator::Validator(std::string pluginPath, std::uint64_t seed)
    : path(std::move(pluginPath)), runSeed(seed) {}

CheckResult Validator::run(const Check& check) const {
    CheckResult result;
    result.name = check.name;
    int fds[2];
    if (pipe(fds) != 0) {
        result.failures.push_back("cannot make a pipe for the check");
        return result;
    }
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        runChild(check, path, seedFor(runSeed, check.name), fds[1]);
    }
    close(fds[1]);
    std::string report = child > 0 ? readAll(fds[0]) : "";
    close(fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        result.failures.push_back("cannot run the check in a child process");
        return result;
    }
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 5, FailWord) == 0) result.failures.push_back(line.substr(5));
        if (line.compare(0, 5, NoteWord) == 0) result.notes.push_back(line.substr(5));
    }
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        result.failures.push_back(signal == SIGALRM ? "did not finish within " +
                                                          std::to_string(TimeLimitSeconds) + " s"
                                                    : std::string("crashed: ") + strsignal(signal));
    } else if (WEXITSTATUS(status) != 0) {
        result.failures.push_back("the check's process ended with status " +
                                  std::to_string(WEXITSTATUS(status)));
    }
    result.passed = result.failures.empty();
    return result;
}

const std::vector<Check>& Validator::checks() {
    static const std::vector<Check> all = [] {
        std::vector<Check> list;
        addInstanceChecks(list);
        addInterfaceChecks(list);
        addAudioChecks(list);
        addEventChecks(list);
        return list;
    }();
    return all;
}
