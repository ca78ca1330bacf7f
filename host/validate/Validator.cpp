#include "Validator.h"

#include "BridgeQueries.h"
#include "ChildProcess.h"
#include "HostedInstance.h"
#include "Opcodes.h"

#include <exception>
#include <sstream>
#include <utility>

namespace {
// Lines from the child: a kind word, then the text. Whether the check ran to its end is shown by
// the child's seal alone; without it the check fails, however its process ended.
constexpr char FailWord[] = "fail ";
constexpr char NoteWord[] = "note ";

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// A bridge whose helper ended during a check answers every call with 0 from then on, which
// some checks cannot tell from a plug-in's answers; a bridge without a helper makes no instance.
// The faults the bridge's helper found in the DLL (writes into the guard zones of its buffers,
// a changed floating-point control state) fail the check as they would in-process.
void checkBridgeServes(const PluginModule& module, CheckContext& context) {
    const PluginRoute& route = module.route();
    std::string stopped = route.bridgeStopped(module.entry());
    if (!stopped.empty())
        return context.fail("after the check, " + stopped + ": the " + route.description +
                            " no longer serves it");
    HostedInstance after(module.entry());
    char faults[4096] = {};
    if (after.dispatch(OpVendorCall, FaultsQuery, sizeof faults, faults) != 1) return;
    std::istringstream lines(faults);
    for (std::string fault; std::getline(lines, fault);)
        context.fail("the " + route.description + " found that the plug-in " + fault);
}

// Every call of every instance the check made was watched for a change of the floating-point
// control state (the environment check watches the locales too, on an instance of its own).
void checkControlState(CheckContext& context) {
    std::size_t total = 0;
    std::vector<std::string> changes = HostedInstance::controlChanges(total);
    for (const std::string& change : changes)
        context.fail("the plug-in's " + change);
    if (total > changes.size())
        context.fail("... and " + std::to_string(total - changes.size()) +
                     " more changes of the floating-point control state");
}

// Runs in the child: the check, then its findings down the pipe.
void runChild(const Check& check, const std::string& path, std::uint64_t seed, int fd) {
    std::string report;
    try {
        PluginModule module(path);
        CheckContext context(module, seed);
        check.run(context);
        checkControlState(context);
        if (module.route().isBridge()) checkBridgeServes(module, context);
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
}

void readReport(const std::string& report, CheckResult& result) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 5, FailWord) == 0) result.failures.push_back(line.substr(5));
        if (line.compare(0, 5, NoteWord) == 0) result.notes.push_back(line.substr(5));
    }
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

Validator::Validator(std::string pluginPath, std::uint64_t seed, double timeLimitSeconds)
    : path(std::move(pluginPath)), runSeed(seed), timeLimit(timeLimitSeconds) {
    ChildProcess::adoptOrphans(); // a daemon a check starts is killed with the check
}

CheckResult Validator::run(const Check& check) const {
    CheckResult result;
    result.name = check.name;
    std::uint64_t seed = seedFor(runSeed, check.name);
    ChildOutcome outcome =
        ChildProcess::run([&](int fd) { runChild(check, path, seed, fd); }, timeLimit);
    readReport(outcome.report, result);
    if (!outcome.sealed)
        result.failures.push_back("the check's process " + outcome.ending() +
                                  " before the check reported its end");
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
        addRoundTripChecks(list);
        addBufferChecks(list);
        addRealTimeChecks(list);
        return list;
    }();
    return all;
}
