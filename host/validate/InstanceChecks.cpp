// Checks of instances as objects: many at once, closed in any order, run on many threads, and
// each one a pure function of what the host gives it.

#include "BridgeQueries.h"
#include "OverlapWatch.h"
#include "SanitizedHeap.h"
#include "Validator.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <thread>
#include <unistd.h>

namespace {
constexpr std::size_t ManyInstances = 64;
constexpr std::size_t Threads = 8;
// The runs of all instances on the threads that may be made to see each instance's processing
// overlap another's at least once (on a machine whose processors are shared with builds, an
// instance's blocks overlap in one run of several).
constexpr std::size_t MaxTogetherPasses = 50;
constexpr std::size_t ScenarioFrames = 6000;
constexpr std::size_t ChurnCycles = 1000;
constexpr std::size_t ChurnSettled = 200; // cycles after which the process's heap has its shape
constexpr double MaxGrowthPerInstance = 1024.0; // bytes

// A scenario of its own for each instance, all drawn from the check's seed; the solo and the
// concurrent runs apply the same settings.
struct Workload {
    std::uint64_t settingsSeed;
    Scenario scenario;
};

Workload workload(CheckContext& context, HostedInstance& probe) {
    Workload work;
    work.settingsSeed = context.random()();
    work.scenario = context.noisyScenario(probe, ScenarioFrames, 24);
    work.scenario.blockSizes = {context.randomInt(1, 1024), context.randomInt(1, 1024), 512};
    work.scenario.accumulate = context.randomInt(0, 1) == 1;
    return work;
}

void prepare(HostedInstance& plugin, const Workload& work) {
    CheckContext::randomSettings(plugin, work.settingsSeed);
}

// `count` workloads, and what each gives when played on a fresh instance of its own.
struct Reference {
    std::vector<Workload> work;
    std::vector<Signal> alone;
};

Reference playedAlone(CheckContext& context, std::size_t count) {
    auto probe = context.instance();
    Reference reference;
    for (std::size_t i = 0; i < count; ++i)
        reference.work.push_back(workload(context, *probe));
    for (const Workload& w : reference.work) {
        auto plugin = context.instance();
        prepare(*plugin, w);
        reference.alone.push_back(context.play(*plugin, w.scenario, "alone"));
    }
    return reference;
}

void manyInstances(CheckContext& context) {
    std::vector<std::unique_ptr<HostedInstance>> instances;
    // Each record's tag, counts and entry points are checked as it is made.
    for (std::size_t i = 0; i < ManyInstances; ++i)
        instances.push_back(context.instance());
    for (std::size_t i = 0; i < instances.size(); ++i)
        for (std::size_t j = i + 1; j < instances.size(); ++j)
            if (&instances[i]->record() == &instances[j]->record() ||
                instances[i]->record().ownerObject == instances[j]->record().ownerObject)
                context.fail("instances " + std::to_string(i) + " and " + std::to_string(j) +
                             " share their record or owner");
    for (auto& plugin : instances) {
        Scenario scenario = context.noisyScenario(*plugin, 1024, 4);
        context.expectFinite(context.play(*plugin, scenario, "many instances"), "many instances");
    }
}

// Each instance's output, with the others closed around it in a random order midway, must be
// what it gives alone.
void closeOrder(CheckContext& context) {
    constexpr std::size_t Count = 12;
    const auto [work, alone] = playedAlone(context, Count);
    std::vector<std::size_t> order(Count);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), context.random());
    std::vector<std::unique_ptr<HostedInstance>> open;
    for (const Workload& w : work) {
        open.push_back(context.instance());
        prepare(*open.back(), w);
    }
    std::string difference;
    for (std::size_t step = 0; step < Count; ++step) {
        std::size_t i = order[step];
        Signal output = context.play(*open[i], work[i].scenario, "closing in turn");
        if (!identical(output, alone[i], difference))
            context.fail("instance " + std::to_string(i) + ", played after " +
                         std::to_string(step) + " others were closed: " + difference);
        open[i]->close();
    }
    // Instances closed right after creation, untouched, oldest first and newest first.
    for (bool newestFirst : {false, true}) {
        std::vector<std::unique_ptr<HostedInstance>> untouched;
        for (std::size_t i = 0; i < 4; ++i)
            untouched.push_back(context.bareInstance());
        if (newestFirst) std::reverse(untouched.begin(), untouched.end());
        for (auto& plugin : untouched)
            plugin->close();
    }
}

// Plays every workload on a fresh instance of its own, 8 threads at once, their blocks let go
// together, and adds to `overlapped` how many of each workload's blocks overlapped another
// thread's. False when an output differs from the same instance's alone (a failure is told).
bool playedTogether(CheckContext& context, const Reference& solo,
                    std::vector<std::size_t>& overlapped) {
    // Each thread records its failures in a context of its own; they are gathered after.
    std::vector<Signal> together(ManyInstances);
    std::vector<std::unique_ptr<CheckContext>> threadContexts;
    for (std::size_t t = 0; t < Threads; ++t)
        threadContexts.push_back(std::make_unique<CheckContext>(context.module(), t));
    OverlapWatch watch(Threads);
    std::atomic<std::size_t> stillPlaying{Threads};
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < Threads; ++t) {
        pool.emplace_back([&, t] {
            OverlapWatch::Member member(watch, t);
            CheckContext& mine = *threadContexts[t];
            for (std::size_t i = t; i < ManyInstances; i += Threads) {
                member.playing(i);
                auto plugin = mine.instance();
                prepare(*plugin, solo.work[i]);
                together[i] = mine.play(*plugin, solo.work[i].scenario, "on a thread", &member);
            }
            // A thread done with its instances keeps one more playing while others still play,
            // so that no instance's last blocks are played alone; its output is not compared.
            member.playing(ManyInstances);
            --stillPlaying;
            auto companion = mine.instance();
            prepare(*companion, solo.work[t]);
            while (stillPlaying > 0 && !mine.failed())
                mine.play(*companion, solo.work[t].scenario, "beside the others", &member);
        });
    }
    for (std::thread& thread : pool)
        thread.join();
    const std::vector<std::size_t> seen = watch.overlappedBlocks(ManyInstances);
    for (std::size_t i = 0; i < ManyInstances; ++i)
        overlapped[i] += seen[i];
    for (auto& mine : threadContexts)
        for (const std::string& failure : mine->failures())
            context.fail(failure);
    bool same = true;
    std::string difference;
    for (std::size_t i = 0; i < ManyInstances; ++i)
        if (!identical(together[i], solo.alone[i], difference)) {
            context.fail("instance " + std::to_string(i) + " on a thread: " + difference);
            same = false;
        }
    return same && !context.failed();
}

// 64 instances, each made and played on one of 8 threads, must each give bit for bit what the
// same instance gives alone, while their processing overlaps. The threads are played again, on
// fresh instances, until every instance was seen processing while another did; a machine too
// busy for that fails the check with the reason, for a check that never saw two instances at
// work together has shown nothing.
void threads(CheckContext& context) {
    const Reference solo = playedAlone(context, ManyInstances);
    std::vector<std::size_t> overlapped(ManyInstances, 0);
    auto lacking = [&] {
        return std::size_t(std::count(overlapped.begin(), overlapped.end(), std::size_t(0)));
    };
    std::size_t passes = 0;
    for (; passes < MaxTogetherPasses && lacking() > 0; ++passes)
        if (!playedTogether(context, solo, overlapped)) return;
    const std::string runs = std::to_string(passes) + (passes == 1 ? " run" : " runs");
    if (lacking() > 0)
        return context.fail("could not show the instances processing at the same time: in " + runs +
                            " of the " + std::to_string(ManyInstances) + " instances on " +
                            std::to_string(Threads) + " threads, " + std::to_string(lacking()) +
                            " of them were never seen processing while another did (a machine "
                            "this busy cannot show a race between instances)");
    context.note("every instance was seen processing while another did, in " +
                 std::to_string(*std::min_element(overlapped.begin(), overlapped.end())) +
                 " of its blocks or more, in " + runs);
}

// Two fresh instances given the same settings and the same stream give the same output.
void determinism(CheckContext& context) {
    auto probe = context.instance();
    for (bool accumulate : {false, true}) {
        Workload work = workload(context, *probe);
        work.scenario.accumulate = accumulate;
        Signal first, second;
        for (Signal* output : {&first, &second}) {
            auto plugin = context.instance();
            prepare(*plugin, work);
            *output = context.play(*plugin, work.scenario, "determinism");
        }
        std::string difference;
        if (!identical(first, second, difference))
            context.fail(std::string(accumulate ? "accumulating" : "overwriting") +
                         ", two fresh instances: " + difference);
    }
}
// The memory the process holds: its resident set, or under the address sanitizer, whose
// quarantine holds on to released blocks for a while, the heap's blocks in use.
double memoryInUse() {
#ifdef ZUBHOST_SANITIZED_HEAP
    return double(__sanitizer_get_current_allocated_bytes());
#else
    std::ifstream statm("/proc/self/statm");
    double pages = 0.0, resident = 0.0;
    statm >> pages >> resident;
    return resident * double(sysconf(_SC_PAGESIZE));
#endif
}

// Instances made, played and closed one after another must not leave memory behind: what the
// process holds may grow while its heap takes shape, but not from then on. Behind a bridge whose
// DLL runs in a process of its own, that process's memory counts too; the probe stays open to
// ask the bridge for it.
void churn(CheckContext& context) {
    auto probe = context.instance();
    Scenario scenario = context.noisyScenario(*probe, 2048, 8);
    scenario.blockSizes = {256};
    auto held = [&] { return memoryInUse() + double(context.askBridge(*probe, MemoryQuery)); };
    double settled = held(); // the first reading sets up what any later one uses
    for (std::size_t cycle = 1; cycle <= ChurnCycles; ++cycle) {
        auto plugin = context.instance();
        context.play(*plugin, scenario, "instance churn");
        plugin->close();
        if (cycle == ChurnSettled) settled = held();
    }
    double perInstance = (held() - settled) / double(ChurnCycles - ChurnSettled);
    char text[160];
    std::snprintf(text, sizeof text,
                  "memory grew by %.0f bytes per instance over cycles %zu to %zu (at most %g "
                  "allowed)",
                  perInstance, ChurnSettled, ChurnCycles, MaxGrowthPerInstance);
    if (perInstance > MaxGrowthPerInstance)
        context.fail(text);
    else
        context.note(text);
}
} // namespace

void addInstanceChecks(std::vector<Check>& checks) {
    checks.push_back(
        {"instances", "64 instances at once, each with its own valid record", manyInstances});
    checks.push_back({"close-order",
                      "instances closed in a random order leave the others' output unchanged",
                      closeOrder});
    checks.push_back({"threads",
                      "64 instances on 8 threads, their processing seen to overlap, each "
                      "bit-identical to the same instance alone",
                      threads});
    checks.push_back(
        {"determinism", "two fresh instances give identical output for one input", determinism});
    checks.push_back(
        {"churn", "1000 instances made, played and closed in turn leave no memory behind", churn});
}
