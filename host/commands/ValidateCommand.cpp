/*
 * Runs the selected validation checks against one plug-in and reports each as it finishes. The
 * check names from --only and --skip are checked first. Then the time limit and seed are checked,
 * and the plug-in is probed once. After that, one Validator built from the path, seed and time
 * limit runs each check in turn. Each check is timed and gets a PASS or FAIL line, and a failure
 * also gets a command line that reruns just that check with the same seed. The exit status is 1
 * when any check failed, else 0.
 */
#include "Arguments.h"
#include "Commands.h"
#include "PluginProbe.h"
#include "Validator.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>

namespace {
bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The checks the run does, in their listed order; naming none at all is a usage error.
std::vector<const Check*> selectedChecks(const std::vector<std::string>& only,
                                         const std::vector<std::string>& skip) {
    // Names from both lists are checked against the known checks, so a misspelt --skip name is an
    // error too instead of silently skipping nothing.
    std::vector<std::string> named = only;
    named.insert(named.end(), skip.begin(), skip.end());
    for (const std::string& name : named)
        if (std::none_of(Validator::checks().begin(), Validator::checks().end(),
                         [&](const Check& check) { return name == check.name; }))
            throw UsageError("there is no check named '" + name + "' (see --list)");
    std::vector<const Check*> selected;
    // The result follows the order of Validator::checks(), not the order of the options. With
    // only={a,b} and skip={b}, just a runs.
    for (const Check& check : Validator::checks())
        if ((only.empty() || listed(only, check.name)) && !listed(skip, check.name))
            selected.push_back(&check);
    if (selected.empty()) throw UsageError("--only and --skip leave no check to run");
    return selected;
}

void printResult(const Check& check, const CheckResult& result, double seconds,
                 const std::string& reproduce) {
    // Padding the name to 18 columns lines the summaries up with those of --list.
    std::printf("%s %-18s %6.2f s  %s\n", result.passed ? "PASS" : "FAIL", check.name, seconds,
                check.summary);
    // Flushing the C stream keeps this printf line ahead of the iostream notes written next.
    std::fflush(stdout);
    for (const std::string& note : result.notes)
        std::cout << "       note: " << note << '\n';
    for (const std::string& failure : result.failures)
        std::cout << "       " << failure << '\n';
    if (!result.passed) std::cout << "       reproduce: " << reproduce << '\n';
    // Flushed per check, so progress shows while later checks are still running.
    std::cout.flush();
}

void listChecks() {
    for (const Check& check : Validator::checks())
        std::cout << "  " << check.name << std::string(18 - std::string(check.name).size(), ' ')
                  << check.summary << '\n';
}
} // namespace

int validateCommand(const std::vector<std::string>& words) {
    Arguments arguments(words, {{"--seed", true},
                                {"--only", true, true},
                                {"--skip", true, true},
                                {"--time-limit", true},
                                {"--list", false}});
    // Answered before the positional check, so --list needs no plug-in path.
    if (arguments.has("--list")) {
        listChecks();
        return 0;
    }
    if (arguments.positional().size() != 1) throw UsageError("validate wants one plug-in path");
    const std::string& path = arguments.positional()[0];
    std::vector<const Check*> selected =
        selectedChecks(arguments.values("--only"), arguments.values("--skip"));
    double timeLimit = arguments.number("--time-limit", Validator::DefaultTimeLimitSeconds);
    if (!(timeLimit > 0.0 && timeLimit <= 86400.0))
        throw UsageError("--time-limit wants more than 0 and at most 86400 seconds");
    long long given = arguments.integer("--seed", 0);
    // The reproduce line gives the seed back, so only seeds the option reads are taken.
    if (given < 0) throw UsageError("--seed wants a whole number of 0 or more");
    // Without --seed, a random seed from 0 to 999999 is drawn. It is printed below and in each
    // reproduce line, so a run can be repeated.
    auto seed = std::uint64_t(arguments.has("--seed") ? given : std::random_device()() % 1000000);
    // Refuse a library that is no plug-in once, not in every check.
    PluginProbe::check(path, timeLimit);
    std::cout << "validating " << path << " with seed " << seed << '\n';

    Validator validator(path, seed, timeLimit);
    int passed = 0, failed = 0;
    for (const Check* selectedCheck : selected) {
        const Check& check = *selectedCheck;
        auto start = std::chrono::steady_clock::now();
        CheckResult result = validator.run(check);
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        // Gives, for example, "zubhost validate p.so --seed 42 --only name", which reruns this one
        // check with the same seed.
        printResult(check, result, spent.count(),
                    "zubhost validate " + path + " --seed " + std::to_string(seed) + " --only " +
                        check.name);
        (result.passed ? passed : failed) += 1;
    }
    std::cout << "checks: " << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
