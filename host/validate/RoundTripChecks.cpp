// Checks that what the host sets is what it reads back: parameter values, the selected
// program, a program's new name through both name opcodes, and a copied program.

#include "Opcodes.h"
#include "Validator.h"

#include <algorithm>
#include <cstring>

namespace {
// Indices from this bound on are never set or read, however many the plug-in declares.
constexpr std::int32_t MaxIndices = 1024; // parameters and programs looked at

std::int32_t parameterCount(HostedInstance& plugin) {
    return std::min(plugin.record().paramCount, MaxIndices);
}

std::int32_t programCount(HostedInstance& plugin) {
    return std::min(plugin.record().programCount, MaxIndices);
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectParameter(CheckContext& context, HostedInstance& plugin, std::int32_t index, float value,
                     const std::string& when) {
    float read = plugin.parameter(index);
    if (!sameBits(read, value))
        context.fail("parameter " + std::to_string(index) + " set to " + sampleText(value) + when +
                     " reads back " + sampleText(read));
}

void parameters(CheckContext& context, HostedInstance& plugin) {
    for (std::int32_t i = 0; i < parameterCount(plugin); ++i) {
        // Zero, one and a half, then three random values, each checked right after it is set,
        // before the next one replaces it.
        for (float value : {0.0f, 1.0f, 0.5f, context.randomFloat(0.0f, 1.0f),
                            context.randomFloat(0.0f, 1.0f), context.randomFloat(0.0f, 1.0f)}) {
            plugin.setParameter(i, value);
            expectParameter(context, plugin, i, value, "");
        }
    }
}

void selectedProgram(CheckContext& context, HostedInstance& plugin) {
    std::vector<std::int32_t> order(std::size_t(programCount(plugin)));
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = std::int32_t(i);
    // A random order, so each selection moves away from a program that is hard to predict.
    std::shuffle(order.begin(), order.end(), context.random());
    for (std::int32_t program : order) {
        plugin.dispatch(OpSetProgram, 0, program);
        auto current = plugin.dispatch(OpGetProgram);
        // The answer of OpGetProgram is compared as a number with the program just selected.
        if (current != program)
            context.fail("program " + std::to_string(program) + " was selected, but " +
                         std::to_string(current) + " is the current one");
    }
}

std::string randomName(CheckContext& context) {
    // A six-digit number, such as "Trip 123456", eleven characters in all.
    return "Trip " + std::to_string(context.randomInt(100000, 999999));
}

// The name arrives as a copy, so `data()` gives a writable buffer and anything the plug-in writes
// there leaves the caller's string as it was.
void rename(HostedInstance& plugin, std::string name) {
    plugin.dispatch(OpSetProgramName, 0, 0, name.data());
}

// The name reads back through the current program's opcode, and through the one that names a
// program by its index where the plug-in answers it.
void expectName(CheckContext& context, HostedInstance& plugin, std::int32_t program,
                const std::string& name, const std::string& what) {
    TextAnswer current = plugin.text(OpGetProgramName, 0, ProgramNameBytes);
    // The current program's name must match exactly.
    if (current.text != name)
        context.fail(what + " \"" + name + "\" reads back as \"" + current.text +
                     "\" as the current program's name");
    TextAnswer indexed = plugin.text(OpProgramNameAt, program, ProgramNameBytes);
    // An answer of zero is taken as no answer, and the indexed name is then not compared.
    if (indexed.answer != 0 && indexed.text != name)
        context.fail(what + " \"" + name + "\" reads back as \"" + indexed.text +
                     "\" as the name of program " + std::to_string(program));
}

void names(CheckContext& context, HostedInstance& plugin) {
    for (std::int32_t program = 0; program < programCount(plugin); ++program) {
        plugin.dispatch(OpSetProgram, 0, program);
        std::string name = randomName(context);
        rename(plugin, name);
        expectName(context, plugin, program, name,
                   "program " + std::to_string(program) + " renamed");
    }
}

// A program given random values and a name, copied to another: selecting the copy shows both.
void copy(CheckContext& context, HostedInstance& plugin) {
    std::int32_t count = programCount(plugin);
    // With fewer than two programs there is no other program to copy to.
    if (count < 2) return;
    std::int32_t from = context.randomInt(0, count - 1);
    // Adding 1 to count - 1 and wrapping never returns `from`: with a count of 5, a from of 3 and
    // a step of 2, the target is 0.
    std::int32_t to = (from + context.randomInt(1, count - 1)) % count;
    plugin.dispatch(OpSetProgram, 0, from);
    std::vector<float> values;
    for (std::int32_t i = 0; i < parameterCount(plugin); ++i) {
        values.push_back(context.randomFloat(0.0f, 1.0f));
        plugin.setParameter(i, values.back());
    }
    std::string name = randomName(context);
    rename(plugin, name);
    // A copy answered with zero is noted, not failed, and nothing about the target is checked.
    if (plugin.dispatch(OpCopyProgram, to) == 0) {
        context.note("the plug-in does not copy programs");
        return;
    }
    plugin.dispatch(OpSetProgram, 0, to);
    std::string what = "program " + std::to_string(from) + " copied to " + std::to_string(to);
    // Every parameter must hold exactly the value set on the source program.
    for (std::int32_t i = 0; i < parameterCount(plugin); ++i)
        expectParameter(context, plugin, i, values[std::size_t(i)], " in " + what);
    expectName(context, plugin, to, name, what + ", named");
}

void roundTrips(CheckContext& context) {
    // One instance for all four steps, so each step starts from the state the one before it left.
    auto plugin = context.instance();
    parameters(context, *plugin);
    selectedProgram(context, *plugin);
    names(context, *plugin);
    copy(context, *plugin);
}
} // namespace

void addRoundTripChecks(std::vector<Check>& checks) {
    checks.push_back({"round-trips",
                      "each parameter value, the selected program, a renamed and a copied program "
                      "read back as set",
                      roundTrips});
}
