/*
 * Opens a library and makes one instance in a child process, which writes "loaded" once the
 * library is open, "fit" once the instance is made and closed, or the error text. The parent reads
 * the report to tell how far the child got.
 */
#include "PluginProbe.h"

#include "ChildProcess.h"
#include "HostedInstance.h"

#include <stdexcept>

namespace {
constexpr char LoadedLine[] = "loaded\n";
constexpr char FitLine[] = "fit\n";

// Runs in the child: the library opened, one instance made, its record checked, and closed.
void probeInChild(const std::string& path, int fd) {
    try {
        PluginModule module(path);
        writeAll(fd, LoadedLine);
        HostedInstance(module.entry()).close();
        writeAll(fd, FitLine);
    } catch (const std::exception& error) {
        writeAll(fd, error.what());
    }
}
} // namespace

void PluginProbe::check(const std::string& path, double timeLimitSeconds) {
    ChildOutcome outcome =
        ChildProcess::run([&](int fd) { probeInChild(path, fd); }, timeLimitSeconds);
    std::string report = outcome.report;
    bool loaded = report.compare(0, sizeof LoadedLine - 1, LoadedLine) == 0;
    if (loaded) report.erase(0, sizeof LoadedLine - 1);
    if (report == FitLine && outcome.exited && outcome.exitStatus == 0) return;
    // Any other text is the child's own error message, passed on unchanged.
    if (!report.empty() && report != FitLine) throw std::runtime_error(report);
    // No "loaded" line means the child ended while the library was still being opened.
    if (!loaded)
        throw std::runtime_error("loading " + path + " " + outcome.ending() +
                                 ", in code the library runs as it loads");
    throw std::runtime_error("calling the main of " + path + " " + outcome.ending() +
                             " before it made an instance; is it a plug-in of this interface?");
}
