/*
 * Builds a PluginInfo snapshot by querying a hosted instance through dispatch and its text helper:
 * identity texts, the record, every capability name, pins, programs and parameters, each list
 * capped at MaxListed. printTable and printJson then render the same snapshot. Text from the
 * plug-in goes through escapedText, which walks it as UTF-8 and shows control characters and
 * malformed bytes escaped. Collecting changes the selected program only when names must be read by
 * selecting each one, and it restores the selection afterwards.
 */
#include "PluginInfo.h"

#include "CapabilityNames.h"
#include "Opcodes.h"
#include "PinInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>

namespace {
// Lists stay readable even for a record that declares absurd counts.
constexpr std::int32_t MaxListed = 1024;

struct FlagName {
    std::uint32_t bit;
    const char* name;
};

// Bits missing from this table still show in the raw flag value but get no name in either listing.
constexpr FlagName FlagNames[] = {
    {FlagHasEditor, "HasEditor"},
    {FlagClipLight, "ClipLight"},
    {FlagMeter, "Meter"},
    {FlagMonoCapable, "MonoCapable"},
    {FlagOverwriting, "Overwriting"},
    {FlagStateBlock, "StateBlock"},
    {FlagInstrument, "Instrument"},
    {FlagNoTail, "NoTail"},
    {FlagAsync, "Async"},
    {FlagExternalBuffer, "ExternalBuffer"},
};

// A negative count lists nothing and a larger one lists only the first 1024: a paramCount of -5
// gives 0, one of 5000 gives 1024.
std::int32_t listed(std::int32_t count) { return std::clamp(count, 0, MaxListed); }

std::vector<std::string> flagList(std::uint32_t bits) {
    std::vector<std::string> names;
    for (const FlagName& flag : FlagNames)
        if (bits & flag.bit) names.push_back(flag.name);
    return names;
}

std::vector<PinDescription> pins(HostedInstance& plugin, std::int32_t opcode, std::int32_t count) {
    std::vector<PinDescription> described;
    for (std::int32_t i = 0; i < listed(count); ++i) {
        PinInfo pin{};
        // Stops at the first pin the plug-in answers 0 for, so the list can be shorter than the
        // declared count.
        if (plugin.dispatch(opcode, i, 0, &pin) == 0) break;
        // Terminated at the buffer's last byte, so a plug-in that fills the label without a
        // terminator still gives a bounded string.
        pin.label[PinLabelSize - 1] = '\0';
        described.push_back({pin.label, pin.flags});
    }
    return described;
}

std::string programName(HostedInstance& plugin, std::int32_t program) {
    return plugin.text(OpProgramNameAt, program, ProgramNameBytes).text;
}

// Plug-ins that do not name programs by index show each one's name while it is selected.
std::vector<std::string> programList(HostedInstance& plugin, std::int32_t count) {
    std::vector<std::string> names;
    GuardedBuffer probe(ProgramNameBytes);
    // Index 0 is probed once: a nonzero answer means every program is read by index, and a count
    // of 0 skips the probe.
    bool byIndex = count > 0 && plugin.dispatch(OpProgramNameAt, 0, 0, probe.text()) != 0;
    // Read before the loop, because the fallback below selects each program in turn.
    auto current = std::int32_t(plugin.dispatch(OpGetProgram));
    for (std::int32_t i = 0; i < listed(count); ++i) {
        if (byIndex) {
            names.push_back(programName(plugin, i));
            continue;
        }
        // Fallback: select program i and read the selected program's name; this changes the
        // plug-in's state.
        plugin.dispatch(OpSetProgram, 0, i);
        names.push_back(plugin.text(OpGetProgramName, 0, ProgramNameBytes).text);
    }
    // Puts back the selection the fallback changed, so the later read of the current program sees
    // the plug-in's own choice.
    if (!byIndex) plugin.dispatch(OpSetProgram, 0, current);
    return names;
}

// Numbers for JSON carry every digit of a float; the table shows fewer.
std::string number(double value, int digits = 9) {
    // JSON has no NaN or infinity, so these print as null, in the table too.
    if (!std::isfinite(value)) return "null";
    char buffer[32];
    // Nine significant digits bring any float back exactly, and the table passes 6: 0.1f prints
    // 0.100000001 here and 0.1 in the table.
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

// The length of the well-formed UTF-8 sequence at `at`, with its code point; 0 where the bytes
// are none (cut short, overlong, a surrogate or past U+10FFFF).
std::size_t utf8Sequence(const std::string& text, std::size_t at, char32_t& codePoint) {
    auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // The lead byte fixes the length: below 0x80 one byte, 0xC2 to 0xDF two, 0xE0 to 0xEF three,
    // 0xF0 to 0xF4 four. 0x80 to 0xC1, which are continuation bytes and overlong two-byte leads,
    // and 0xF5 and up are rejected at once.
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    // A sequence that runs past the end of the text counts as malformed.
    if (length == 0 || at + length > text.size()) return 0;
    // The mask keeps the lead's payload bits: 0x7F >> 2 = 0x1F keeps five for two bytes, 0x0F
    // keeps four for three, and 0x07 keeps three for four.
    codePoint = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        // Each following byte must be 10xxxxxx, and its six low bits are shifted in: C3 A9 gives
        // (0x03 << 6) | 0x29 = 0xE9.
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        codePoint = codePoint << 6 | (byte(at + i) & 0x3Fu);
    }
    // Smallest holds the least code point each length may carry, and anything below it is
    // overlong: E0 80 80 decodes to 0 and is rejected.
    constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return codePoint < Smallest[length] || codePoint > 0x10FFFF || surrogate ? 0 : length;
}

bool isControl(char32_t codePoint) {
    // C0 controls, DEL and the C1 range 0x80 to 0x9F.
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// Used only with short hex formats, whose output fits in 16 bytes.
std::string formatted(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

enum class TextEscapes { Json, Terminal };

std::string escapedText(const std::string& text, TextEscapes style) {
    bool json = style == TextEscapes::Json;
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        std::size_t length = utf8Sequence(text, at, codePoint);
        if (length == 0) {
            // A byte that starts no valid sequence shows as \xNN, and decoding resumes at the next
            // byte. In JSON the backslash is doubled, so the decoded string holds the four
            // characters \xNN rather than an escape JSON lacks.
            shown +=
                formatted(json ? "\\\\x%02x" : "\\x%02x", static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        if (isControl(codePoint))
            shown +=
                formatted(json || codePoint > 0x7F ? "\\u%04x" : "\\x%02x", unsigned(codePoint));
        else if (json && (codePoint == '"' || codePoint == '\\'))
            shown += {'\\', char(codePoint)};
        else
            shown.append(text, at, length);
        at += length;
    }
    return shown;
}

template <class Item, class Show>
void jsonArray(std::ostream& out, const std::vector<Item>& items, Show show) {
    out << '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out << ", ";
        show(items[i]);
    }
    out << ']';
}
} // namespace

std::string jsonString(const std::string& text) {
    return '"' + escapedText(text, TextEscapes::Json) + '"';
}

std::string terminalText(const std::string& text) {
    return escapedText(text, TextEscapes::Terminal);
}

std::string fourCharText(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // The code is read most significant byte first.
        auto c = char((code >> shift) & 0xFF);
        // If any byte is not printable ASCII the whole code is shown as hex, so 1 prints as
        // 0x00000001 rather than as partly printable text.
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08x", unsigned(code));
            return hex;
        }
        text += c;
    }
    return text;
}

PluginInfo PluginInfo::collect(HostedInstance& plugin, const std::string& file,
                               const std::string& loadedThrough) {
    PluginInfo info;
    info.file = file;
    info.loadedThrough = loadedThrough;
    info.record = plugin.record();
    info.effectName = plugin.text(OpEffectName, 0, IdentityTextBytes).text;
    info.vendorName = plugin.text(OpVendorName, 0, IdentityTextBytes).text;
    info.productName = plugin.text(OpProductName, 0, IdentityTextBytes).text;
    info.vendorVersion = std::int32_t(plugin.dispatch(OpVendorVersion));
    info.kind = std::int32_t(plugin.dispatch(OpKind));
    info.interfaceLevel = std::int32_t(plugin.dispatch(OpInterfaceLevel));
    info.tailLength = std::int32_t(plugin.dispatch(OpTailLength));
    // Every known capability name is asked in CapabilityNames' order, so both listings keep that
    // order.
    for (const char* name : CapabilityNames)
        info.capabilities.emplace_back(
            name, std::int32_t(plugin.dispatch(OpCapability, 0, 0, const_cast<char*>(name))));
    // Pins and parameters follow the record's declared counts, capped by listed.
    info.inputPins = pins(plugin, OpInputInfo, info.record.inputCount);
    info.outputPins = pins(plugin, OpOutputInfo, info.record.outputCount);
    info.programs = programList(plugin, info.record.programCount);
    // Read after programList, which has put back any selection it changed.
    info.currentProgram = std::int32_t(plugin.dispatch(OpGetProgram));
    for (std::int32_t i = 0; i < listed(info.record.paramCount); ++i) {
        ParameterInfo parameter;
        parameter.index = i;
        parameter.name = plugin.text(OpGetParamName, i, ParameterTextBytes).text;
        parameter.unit = plugin.text(OpGetParamUnit, i, ParameterTextBytes).text;
        parameter.value = plugin.parameter(i);
        parameter.text = plugin.text(OpGetParamText, i, ParameterTextBytes).text;
        // Any nonzero answer counts as automatable.
        parameter.automatable = plugin.dispatch(OpCanAutomate, i) != 0;
        info.parameters.push_back(parameter);
    }
    return info;
}

void PluginInfo::printTable(std::ostream& out) const {
    auto row = [&out](const std::string& label, const std::string& value) {
        // The label and its trailing space are padded to 24 columns, so the values line up.
        out << "  " << std::left << std::setw(24) << label + " " << value << '\n';
    };
    auto joined = [](const std::vector<std::string>& items) {
        std::string text;
        for (const std::string& item : items)
            text += (text.empty() ? "" : " ") + item;
        // An empty list prints "none".
        return text.empty() ? std::string("none") : text;
    };
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%x", unsigned(record.flagBits));

    out << terminalText(file) << "\n  loaded through " << terminalText(loadedThrough)
        << "\n\nIdentity\n";
    row("effect name", terminalText(effectName));
    row("vendor", terminalText(vendorName));
    row("product", terminalText(productName));
    row("vendor version", std::to_string(vendorVersion));
    row("unique id", fourCharText(std::uint32_t(record.pluginId)));
    row("version", std::to_string(record.pluginVersion));
    out << "\nRecord\n";
    row("tag", fourCharText(record.recordTag));
    row("inputs", std::to_string(record.inputCount));
    row("outputs", std::to_string(record.outputCount));
    row("programs", std::to_string(record.programCount));
    row("parameters", std::to_string(record.paramCount));
    row("flags", std::string(flags) + " " + joined(flagList(record.flagBits)));
    row("latency", std::to_string(record.latencySamples) + " samples");
    row("costs", "realtime " + std::to_string(record.realtimeCost) + ", offline " +
                     std::to_string(record.offlineCost));
    row("stream ratio", number(record.streamRatio));
    row("kind", std::to_string(kind));
    row("interface level", std::to_string(interfaceLevel));
    row("tail length", std::to_string(tailLength) + " samples");

    out << "\nCapabilities (1 yes, -1 no, 0 unknown)\n";
    // Only capabilities with a definite answer get their own row; the zero answers fold into one
    // "every other name" row, printed only if there are any.
    for (const auto& [name, answer] : capabilities)
        if (answer != 0) row(name, std::to_string(answer));
    if (std::any_of(capabilities.begin(), capabilities.end(),
                    [](const auto& capability) { return capability.second == 0; }))
        row("every other name", "0");

    out << "\nPins\n";
    for (std::size_t i = 0; i < inputPins.size(); ++i)
        row("input " + std::to_string(i), terminalText(inputPins[i].label) + "  (flags " +
                                              std::to_string(inputPins[i].flags) + ")");
    for (std::size_t i = 0; i < outputPins.size(); ++i)
        row("output " + std::to_string(i), terminalText(outputPins[i].label) + "  (flags " +
                                               std::to_string(outputPins[i].flags) + ")");

    out << "\nPrograms (current " << currentProgram << ")\n";
    for (std::size_t i = 0; i < programs.size(); ++i)
        row(std::to_string(i), terminalText(programs[i]));

    out << "\nParameters\n  " << std::left << std::setw(4) << "#" << std::setw(10) << "name"
        << std::setw(8) << "unit" << std::setw(12) << "value"
        << "text\n";
    for (const ParameterInfo& p : parameters)
        out << "  " << std::setw(4) << p.index << std::setw(10) << terminalText(p.name)
            << std::setw(8) << terminalText(p.unit) << std::setw(12) << number(p.value, 6)
            << terminalText(p.text) << (p.automatable ? "" : "  (not automatable)") << '\n';
}

void PluginInfo::printJson(std::ostream& out) const {
    // The JSON is assembled by hand: every string goes through jsonString, and each number is
    // streamed as an integer or through number, which writes null for values that are not finite.
    out << "{\n  \"file\": " << jsonString(file)
        << ",\n  \"loadedThrough\": " << jsonString(loadedThrough) << ",\n";
    out << "  \"identity\": {\"effectName\": " << jsonString(effectName)
        << ", \"vendorName\": " << jsonString(vendorName)
        << ", \"productName\": " << jsonString(productName)
        << ", \"vendorVersion\": " << vendorVersion
        << ", \"uniqueId\": " << jsonString(fourCharText(std::uint32_t(record.pluginId)))
        << ", \"version\": " << record.pluginVersion << "},\n";
    out << "  \"record\": {\"tag\": " << jsonString(fourCharText(record.recordTag))
        << ", \"inputs\": " << record.inputCount << ", \"outputs\": " << record.outputCount
        << ", \"programs\": " << record.programCount << ", \"parameters\": " << record.paramCount
        << ", \"flagBits\": " << record.flagBits << ", \"flags\": ";
    jsonArray(out, flagList(record.flagBits), [&](const std::string& s) { out << jsonString(s); });
    out << ", \"latency\": " << record.latencySamples
        << ", \"realtimeCost\": " << record.realtimeCost
        << ", \"offlineCost\": " << record.offlineCost
        << ", \"streamRatio\": " << number(record.streamRatio) << ", \"kind\": " << kind
        << ", \"interfaceLevel\": " << interfaceLevel << ", \"tailLength\": " << tailLength
        << "},\n  \"capabilities\": {";
    // Capabilities become one object keyed by name, with the zero answers included, unlike the
    // table.
    for (std::size_t i = 0; i < capabilities.size(); ++i)
        out << (i ? ", " : "") << jsonString(capabilities[i].first) << ": "
            << capabilities[i].second;
    auto pin = [&](const PinDescription& p) {
        out << "{\"label\": " << jsonString(p.label) << ", \"flags\": " << p.flags << '}';
    };
    out << "},\n  \"inputPins\": ";
    jsonArray(out, inputPins, pin);
    out << ",\n  \"outputPins\": ";
    jsonArray(out, outputPins, pin);
    out << ",\n  \"currentProgram\": " << currentProgram << ",\n  \"programs\": ";
    jsonArray(out, programs, [&](const std::string& s) { out << jsonString(s); });
    out << ",\n  \"parameters\": ";
    // Each parameter starts on its own line, and the array's closing bracket follows the last one
    // directly.
    jsonArray(out, parameters, [&](const ParameterInfo& p) {
        out << "\n    {\"index\": " << p.index << ", \"name\": " << jsonString(p.name)
            << ", \"unit\": " << jsonString(p.unit) << ", \"value\": " << number(p.value)
            << ", \"text\": " << jsonString(p.text)
            << ", \"automatable\": " << (p.automatable ? "true" : "false") << '}';
    });
    out << "\n}\n";
}
