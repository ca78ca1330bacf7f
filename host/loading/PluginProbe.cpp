#include "PluginProbe.h"

#include "ChildProcess.h"
#include "HostedInstance.h"

#include <stdexcept>

namespace {
constexpr char FitLine[] = "fit\n";

// Runs in the child: one instance made, its record checked, and closed again.
void probeInChild(const std::string& path, int fd) {
    try {
        PluginModule module(path);
        HostedInstance(module.entry()).close();
        writeAll(fd, FitLine);
    } catch (const std::exception& error) {
        writeAll(fd, error.what());
    }
}
} // namespace

void PluginProbe::check(const std::string& path) {
    PluginModule loads(path); // a library that does not load says so without a child
    ChildOutcome outcome =
        ChildProcess::run([&](int fd) { probeInChild(path, fd); }, TimeLimitSeconds);
    if (outcome.report == FitLine && outcome.exited && outcome.exitStatus == 0) return;
    if (!outcome.report.empty() && outcome.report != FitLine)
        throw std::runtime_error(outcome.report);
    throw std::runtime_error("calling the main of " + path + " " + outcome.ending() +
                             " before it made an instance; is it a plug-in of this interface?");
}
