// Checks of everything a host asks besides audio: every opcode with null and valid pointers,
// the texts and their buffer sizes, parameter values no knob produces, programs, and the
// process state that no call may change.

#include "EditorInterface.h"
#include "EventBlockBuilder.h"
#include "OpcodeContract.h"
#include "PinInfo.h"
#include "Validator.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {
// The most negative 32-bit value, used below as an index, a value, a program number and an opcode.
constexpr std::int32_t IntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t IntMax = std::numeric_limits<std::int32_t>::max();
constexpr float Rate = 44100.0f;

// Two numbers just past the last known opcode, larger ones, negatives and both 32-bit extremes;
// each goes through the same calls as a known opcode.
const std::int32_t UnknownOpcodes[] = {OpLast + 1, OpLast + 2, 100, 1000, -1, -2, IntMin, IntMax};

// Parameter values no knob produces.
const float WildValues[] = {-1.0f,
                            2.0f,
                            1.0e9f,
                            -1.0e9f,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(),
                            std::nanf(""),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};

std::string opcodeName(std::int32_t opcode) { return "opcode " + std::to_string(opcode); }

// The buffer a host passes with the opcode: a text buffer of the size hosts provide, the
// record the opcode names, or a block the host owns whose layout the interface leaves open.
std::size_t pointerBytes(std::int32_t opcode) {
    // A contract of zero bytes names no record, so such an opcode gets a block of HostBlockBytes
    // instead.
    std::uint32_t bytes = dispatchContract(opcode).bytes;
    return bytes != 0 ? bytes : HostBlockBytes;
}

// Writes what a valid argument of the opcode holds into `buffer`.
void fillArgument(std::int32_t opcode, GuardedBuffer& buffer) {
    // Only these three opcodes read text from the pointer, so only they get a string; any other
    // opcode gets the buffer as GuardedBuffer leaves it.
    switch (opcode) {
    case OpSetProgramName: std::strcpy(buffer.text(), "validator"); break;
    case OpParamFromText: std::strcpy(buffer.text(), "0.5"); break;
    case OpCapability: std::strcpy(buffer.text(), "receiveZubEvents"); break;
    default: break;
    }
}

// The index and value pairs each opcode is sent with: ordinary ones and out-of-range ones.
// Rates and block sizes keep sane values here; their extremes have checks of their own.
struct OpcodeArguments {
    // Passed as dispatch's index argument; `value` and `opt` go to its value and opt arguments.
    std::int32_t index;
    std::intptr_t value;
    float opt;
};

// OpSetState gets HostBlockBytes as its value, a byte count for the block it is sent with.
std::vector<OpcodeArguments> argumentSets(std::int32_t opcode) {
    if (opcode == OpSetSampleRate) return {{0, 0, Rate}};
    if (opcode == OpSetBlockSize || opcode == OpSetBlockAndRate) return {{0, 4096, Rate}};
    if (opcode == OpSetState) return {{0, std::intptr_t(HostBlockBytes), 0.0f}};
    // Zero, one, minus one, then the two 32-bit extremes swapped between index and value, so that
    // both of them see each extreme; opt gets a huge number and NaN.
    return {{0, 0, 0.0f},
            {1, 1, 1.0f},
            {-1, -1, -1.0f},
            {IntMax, IntMin, 1.0e9f},
            {IntMin, IntMax, std::nanf("")}};
}

// A processing call after the opcodes shows the instance survived them whole.
void expectWorking(CheckContext& context, HostedInstance& plugin, const std::string& label) {
    // 2048 frames with 6 notes; expectFinite then judges what play returned.
    Scenario scenario = context.noisyScenario(plugin, 2048, 6);
    context.expectFinite(context.play(plugin, scenario, label), label);
}

void sendOpcode(CheckContext& context, HostedInstance& plugin, std::int32_t opcode,
                bool withPointer) {
    bool hasEditor = (plugin.record().flagBits & FlagHasEditor) != 0;
    const OpcodeContract contract = dispatchContract(opcode);
    // Opening an editor needs a window of the host's; zubhost has no window system.
    if (contract.ptr == Carries::Window && (withPointer || hasEditor)) return;
    for (const OpcodeArguments& arguments : argumentSets(opcode)) {
        // A fresh buffer for each argument set, so a write past its end is blamed on that set's
        // index.
        GuardedBuffer buffer(pointerBytes(opcode));
        fillArgument(opcode, buffer);
        EventBlockBuilder events;
        // One MIDI note-on (status 0x90, note 60, velocity 100) for the opcodes that carry events
        // in.
        events.addMidi(0, 0x90, 60, 100);
        // With pointers, an event-intake opcode gets the event block and any other opcode gets the
        // guarded buffer.
        void* ptr = !withPointer                        ? nullptr
                    : contract.ptr == Carries::EventsIn ? static_cast<void*>(events.block())
                                                        : static_cast<void*>(buffer.data());
        // An opcode whose value is an address gets the buffer's address there when pointers are
        // valid, in place of the set's number.
        std::intptr_t value = contract.valueIsAddress && withPointer
                                  ? reinterpret_cast<std::intptr_t>(buffer.data())
                                  : arguments.value;
        plugin.dispatch(opcode, arguments.index, value, ptr, arguments.opt);
        // Checked after every call, since the next set uses a new buffer.
        if (!buffer.intact())
            context.fail(opcodeName(opcode) + " with index " + std::to_string(arguments.index) +
                         " wrote past the end of the host's " + std::to_string(buffer.size()) +
                         "-byte buffer");
    }
}

void opcodes(CheckContext& context) {
    // Every known opcode except OpClose, followed by the unknown ones.
    std::vector<std::int32_t> all;
    for (std::int32_t opcode = 0; opcode <= OpLast; ++opcode)
        if (opcode != OpClose) all.push_back(opcode);
    all.insert(all.end(), std::begin(UnknownOpcodes), std::end(UnknownOpcodes));
    for (std::int32_t opcode : all) {
        for (bool withPointer : {false, true}) {
            // A fresh instance for each opcode and pointer mode, so a failure in the processing
            // that follows points at that one call.
            auto plugin = context.instance(Rate);
            sendOpcode(context, *plugin, opcode, withPointer);
            expectWorking(context, *plugin,
                          "processing after " + opcodeName(opcode) +
                              (withPointer ? " with valid pointers" : " with null pointers"));
        }
    }
    // All of them on one instance, one after the other.
    auto plugin = context.instance(Rate);
    // The same list again, null pointers then valid ones for each opcode, so that the effects of
    // the calls add up on one instance.
    for (std::int32_t opcode : all)
        for (bool withPointer : {false, true})
            sendOpcode(context, *plugin, opcode, withPointer);
    expectWorking(context, *plugin, "processing after every opcode on one instance");
}

void expectText(CheckContext& context, const TextAnswer& answer, const std::string& what,
                std::size_t size) {
    // Only whether the answer stayed within the buffer is judged; the message quotes at most its
    // first 24 characters.
    if (!answer.withinBuffer)
        context.fail(what + " does not fit the host's " + std::to_string(size) +
                     "-byte buffer (starts \"" + answer.text.substr(0, 24) + "\")");
}

void parameterTexts(CheckContext& context, HostedInstance& plugin, std::int32_t index,
                    const std::string& when) {
    // The three texts a parameter has, each asked with ParameterTextBytes.
    const std::pair<std::int32_t, const char*> kinds[] = {
        {OpGetParamName, "name"}, {OpGetParamUnit, "unit"}, {OpGetParamText, "value text"}};
    for (const auto& [opcode, kind] : kinds)
        expectText(context, plugin.text(opcode, index, ParameterTextBytes),
                   std::string("parameter ") + std::to_string(index) + "'s " + kind + when,
                   ParameterTextBytes);
}

std::string valueText(float value) {
    char text[32];
    // %g keeps six significant digits, so 1.0e9 prints as 1e+09; 32 bytes hold any float in this
    // form.
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

void texts(CheckContext& context) {
    auto plugin = context.instance(Rate);
    const PluginRecord& record = plugin->record();
    const std::pair<std::int32_t, const char*> identity[] = {{OpEffectName, "effect name"},
                                                             {OpVendorName, "vendor name"},
                                                             {OpProductName, "product name"},
                                                             {OpErrorText, "error text"}};
    for (const auto& [opcode, what] : identity)
        expectText(context, plugin->text(opcode, 0, IdentityTextBytes), what, IdentityTextBytes);
    // At most the first 1024 parameters, asked first at their defaults, then at 0, 0.5 and 1, then
    // at each wild value in turn, so every text is asked of the value just set.
    for (std::int32_t i = 0; i < record.paramCount && i < 1024; ++i) {
        parameterTexts(context, *plugin, i, "");
        for (float value : {0.0f, 0.5f, 1.0f}) {
            plugin->setParameter(i, value);
            parameterTexts(context, *plugin, i, " at " + valueText(value));
        }
        for (float value : WildValues) {
            plugin->setParameter(i, value);
            parameterTexts(context, *plugin, i, " at " + valueText(value));
        }
    }
    // Indices one below and one past the valid range, and both extremes.
    for (std::int32_t i : {-1, record.paramCount, IntMax, IntMin})
        parameterTexts(context, *plugin, i, " (no such parameter)");
    // The first and last programs, one past the end, -1 and the largest index; with a count of
    // zero, count - 1 and -1 are both -1, so that index is asked twice.
    for (std::int32_t program : {0, record.programCount - 1, record.programCount, -1, IntMax})
        expectText(context, plugin->text(OpProgramNameAt, program, ProgramNameBytes),
                   "the name of program " + std::to_string(program), ProgramNameBytes);
    for (std::int32_t opcode : {OpInputInfo, OpOutputInfo}) {
        for (std::int32_t pin : {0, 1, record.inputCount, record.outputCount, -1, IntMax}) {
            // Exactly one pin record, so any write beyond it breaks the guard.
            GuardedBuffer buffer(sizeof(PinInfo));
            plugin->dispatch(opcode, pin, 0, buffer.data());
            // The label is taken to start the record: a zero byte must occur within its first
            // PinLabelSize bytes.
            bool terminated = std::memchr(buffer.text(), '\0', PinLabelSize) != nullptr;
            if (!buffer.intact() || !terminated)
                context.fail("the label of " +
                             std::string(opcode == OpInputInfo ? "input" : "output") + " pin " +
                             std::to_string(pin) + " does not fit the pin record");
        }
    }
}

void parameters(CheckContext& context) {
    // A separate instance supplies the starting values, so they come from one the wild values
    // never touched.
    auto reference = context.instance(Rate);
    std::int32_t count = std::min(reference->record().paramCount, 1024);
    std::vector<float> initial;
    for (std::int32_t i = 0; i < count; ++i)
        initial.push_back(reference->parameter(i));

    auto plugin = context.instance(Rate);
    for (std::int32_t i = 0; i < count; ++i) {
        for (float value : WildValues) {
            plugin->setParameter(i, value);
            // The value read back is not compared; the call only has to come back.
            plugin->parameter(i);
            // 1024 frames with 4 notes while the parameter holds the wild value; what play returns
            // is not examined here.
            context.play(*plugin, context.noisyScenario(*plugin, 1024, 4),
                         "parameter " + std::to_string(i) + " at " + valueText(value));
        }
        // Restored before the next parameter, so only one parameter holds a wild value at a time.
        plugin->setParameter(i, initial[std::size_t(i)]);
    }
    // Bad indices are set and read only after every real parameter is back at its starting value.
    for (std::int32_t i : {-1, count, IntMax, IntMin}) {
        plugin->setParameter(i, 0.5f);
        plugin->parameter(i);
    }
    // Back at ordinary values, the instance must work as before, whatever it was given.
    expectWorking(context, *plugin, "processing after wild parameter values were replaced");
}

std::string longName(std::size_t length) {
    // The alphabet repeated: a length of 28 gives a through z, then "ab".
    std::string name;
    for (std::size_t i = 0; i < length; ++i)
        name += char('a' + i % 26);
    return name;
}

void programs(CheckContext& context) {
    auto plugin = context.instance(Rate);
    std::int32_t count = plugin->record().programCount;
    // Valid, one and two past the end, negative and extreme; the program number travels in the
    // value argument.
    for (std::int32_t program : {0, count - 1, count, count + 1, -1, IntMax, IntMin}) {
        plugin->dispatch(OpSetProgram, 0, program);
        auto current = plugin->dispatch(OpGetProgram);
        // With no programs there is no valid answer to hold the plug-in to.
        if (count > 0 && (current < 0 || current >= count))
            context.fail("after selecting program " + std::to_string(program) +
                         " the current program is " + std::to_string(current) + " of " +
                         std::to_string(count));
    }
    // At most 1024 programs, each selected before it is renamed, because the rename opcode names
    // the current program.
    for (std::int32_t i = 0; i < count && i < 1024; ++i) {
        plugin->dispatch(OpSetProgram, 0, i);
        // 63, 64 and 65 lie around a 64-character boundary; 200 and 1000 are far beyond it.
        for (std::size_t length : {0, 1, 63, 64, 65, 200, 1000}) {
            std::string name = longName(length);
            // Exactly the name and its zero byte, so even one byte written past the terminator
            // breaks the guard.
            GuardedBuffer given(name.size() + 1);
            std::memcpy(given.data(), name.c_str(), name.size() + 1);
            // The new name is the host's text; the plug-in may clear it (the interface's
            // default does) but never write past its end.
            plugin->dispatch(OpSetProgramName, 0, 0, given.data());
            if (!given.intact())
                context.fail("renaming program " + std::to_string(i) +
                             " wrote past the end of the host's text of " + std::to_string(length) +
                             " characters");
            std::string after = " after a rename to " + std::to_string(length) + " characters";
            // The name is read back both as the current program's and by the program's index.
            expectText(context, plugin->text(OpGetProgramName, 0, ProgramNameBytes),
                       "the current program's name" + after, ProgramNameBytes);
            expectText(context, plugin->text(OpProgramNameAt, i, ProgramNameBytes),
                       "program " + std::to_string(i) + "'s name" + after, ProgramNameBytes);
        }
    }
    // The target goes in the index argument; the answers are ignored, and only the processing
    // afterwards is judged.
    for (std::int32_t target : {0, count - 1, count, -1, IntMax})
        plugin->dispatch(OpCopyProgram, target);
    expectWorking(context, *plugin, "processing after program switches and renames");
}

// Every kind of call on one watched instance: the process's floating-point control state and
// locale must be as before after each of them.
void environment(CheckContext& context) {
    // The instance is started by hand with a 4096-frame block, matching the scenarios played
    // below.
    auto plugin = context.bareInstance(true);
    plugin->start(Rate, 4096);
    for (std::int32_t opcode = 0; opcode <= OpLast; ++opcode)
        if (opcode != OpClose) sendOpcode(context, *plugin, opcode, true);
    for (std::int32_t i = 0; i < std::min(plugin->record().paramCount, 1024); ++i) {
        plugin->setParameter(i, 0.5f);
        plugin->parameter(i);
    }
    // Played once writing over the output and once adding into it, so both processing modes are
    // watched.
    for (bool accumulate : {false, true}) {
        Scenario scenario = context.noisyScenario(*plugin, 4096, 8);
        scenario.accumulate = accumulate;
        context.play(*plugin, scenario, "environment");
    }
    plugin->close();
    // Each change reported by the watched instance becomes a failure of its own.
    for (const std::string& change : plugin->environmentChanges())
        context.fail(change);
}
// A plug-in whose flags announce an editor tells the host the size of the window to make for it
// before the editor opens: a rectangle of positive width and height.
void editorRectangle(CheckContext& context) {
    auto plugin = context.instance();
    if ((plugin->record().flagBits & FlagHasEditor) == 0)
        return context.note("the plug-in's flags announce no editor");
    // The plug-in answers by setting this pointer to a rectangle it holds, so the address of the
    // pointer is passed.
    EditorRect* rect = nullptr;
    std::intptr_t answer = plugin->dispatch(OpEditorRect, 0, 0, &rect);
    std::string query = "the flags announce an editor, but the editor-rectangle query ";
    // A nonzero answer without a rectangle fails too, as does a rectangle with a zero answer.
    if (answer == 0 || rect == nullptr)
        return context.fail(query + "answered " + std::to_string(answer) +
                            (rect ? "" : " and gave no rectangle"));
    // Left 0 and right 640 give a width of 640; a right edge at or left of the left one fails.
    int width = rect->right - rect->left;
    int height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0)
        context.fail(query + "gave a rectangle of " + std::to_string(width) + " by " +
                     std::to_string(height) + " pixels");
    else
        context.note("the editor's rectangle is " + std::to_string(width) + " by " +
                     std::to_string(height) + " pixels");
}
} // namespace

void addInterfaceChecks(std::vector<Check>& checks) {
    // The checks are added in this order: opcodes, texts, parameters, programs, environment and
    // editor.
    checks.push_back({"opcodes",
                      "opcodes 0 to 68 and unknown ones, with null and valid pointers and "
                      "out-of-range indices",
                      opcodes});
    checks.push_back(
        {"texts", "every text answer fits the host's buffer, whatever the values", texts});
    checks.push_back(
        {"parameters", "values outside 0..1, NaN and infinities, and bad indices", parameters});
    checks.push_back({"programs", "program switches out of range and over-long renames", programs});
    checks.push_back({"environment",
                      "no call changes the floating-point control state or the locale",
                      environment});
    checks.push_back({"editor",
                      "a plug-in that announces an editor gives its rectangle, of positive size",
                      editorRectangle});
}
