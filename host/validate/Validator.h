#pragma once

// The strict host. Each named check drives fresh instances of the plug-in in its own child
// process, so a crash or a hang fails that check alone and the rest still run. Every check has
// its own seed, derived from the run's seed and its name, and reproduces from them.

#include "CheckContext.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct Check {
    const char* name;
    const char* summary;
    std::function<void(CheckContext&)> run;
};

struct CheckResult {
    std::string name;
    bool passed{false};
    std::vector<std::string> failures;
    std::vector<std::string> notes;
};

class Validator {
public:
    static constexpr double DefaultTimeLimitSeconds = 300.0;

    static const std::vector<Check>& checks();
    static std::uint64_t seedFor(std::uint64_t runSeed, const std::string& checkName);

    Validator(std::string pluginPath, std::uint64_t seed,
              double timeLimitSeconds = DefaultTimeLimitSeconds);
    // Runs one check in a child process and reports what it found. It passes only when the
    // child reports the check's end; a child still running after the time limit is killed
    // with its whole process group.
    CheckResult run(const Check& check) const;

private:
    std::string path;
    std::uint64_t runSeed;
    double timeLimit;
};

// The checks, by subject.
void addInstanceChecks(std::vector<Check>& checks);
void addInterfaceChecks(std::vector<Check>& checks);
void addAudioChecks(std::vector<Check>& checks);
void addEventChecks(std::vector<Check>& checks);
void addRoundTripChecks(std::vector<Check>& checks);
void addBufferChecks(std::vector<Check>& checks);
void addRealTimeChecks(std::vector<Check>& checks);
