/*
 * Writes the bundle's three Turtle files: the manifest, the plug-in description and the presets.
 * Port defaults and preset values are read back from one gate instance. write opens each file
 * under a temporary name, writes the shared prefixes and hands the stream to that file's writer.
 * writePlugin and writePresets select programs on the shared gate and read its parameters. Each
 * value becomes a port value through the matching ControlPort. When no port value maps back
 * exactly to a parameter value, the run stops and reports failure.
 */
#include "TurtleBundle.h"

#include "ControlPort.h"
#include "GatePlugin.h"
#include "Lv2Uris.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

namespace {

// Every file starts with these prefixes, so any writer may use any of them.
constexpr const char* Prefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                                 "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                 "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                 "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
                                 "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
                                 "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                                 "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                 "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// One audio port of the description; group and side place it in a stereo port group.
struct AudioPort {
    const char* kind; // lv2:InputPort or lv2:OutputPort
    const char* symbol;
    const char* name;
    const char* group;
    const char* side;
};

// Listed in port-index order: an entry's position is the lv2:index written for it, and the event
// port comes straight after them.
constexpr AudioPort AudioPorts[] = {
    {"lv2:InputPort", "in_l", "In L", "in", "pg:left"},
    {"lv2:InputPort", "in_r", "In R", "in", "pg:right"},
    {"lv2:OutputPort", "out_l", "Out L", "out", "pg:left"},
    {"lv2:OutputPort", "out_r", "Out R", "out", "pg:right"},
};
// Four audio ports end where PortEvents, 4, begins; adding or removing one without moving the port
// indices fails to compile.
static_assert(std::size(AudioPorts) == PortEvents);

// A decimal or double literal, never an integer one, so hosts read a float; with the digits that
// give the float back exactly.
void writeNumber(std::FILE* out, double value) {
    // 32 bytes hold any %.17g double, which takes at most 24 characters with its sign, point and
    // exponent.
    char text[32];
    // 17 significant digits reproduce any double, and so any float widened to one.
    std::snprintf(text, sizeof text, "%.17g", value);
    // 3.0 prints as "3" and gets ".0" added; 0.5 and 1e+30 already hold a '.' or an 'e' and are
    // kept as printed.
    std::fprintf(out, "%s%s", text, std::strpbrk(text, ".en") ? "" : ".0");
}

// Each program's preset, by program index 0 to 7.
std::string presetUri(std::int32_t program) {
    // Program 0 becomes "#program1" and program 7 "#program8", matching the 1-to-8 numbering of
    // the preset names.
    return std::string(PluginUri) + PresetFragment + std::to_string(program + 1);
}

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

} // namespace

bool TurtleBundle::write(const std::string& directory) {
    // The lambdas capture this one gate by reference. writePlugin and writePresets each select the
    // program they read before reading it, so they do not depend on each other's program changes.
    GatePlugin gate(nullptr);
    const std::pair<const char*, std::function<bool(std::FILE*)>> files[] = {
        {"manifest.ttl", [&](std::FILE* out) { return writeManifest(out); }},
        {"tessaly.ttl", [&](std::FILE* out) { return writePlugin(out, gate); }},
        {"presets.ttl", [&](std::FILE* out) { return writePresets(out, gate); }},
    };
    // Each file is written under a temporary name and renamed when complete, so a failed run
    // leaves no file that the build would take for an up-to-date one.
    for (const auto& [name, writer] : files) {
        const std::string path = directory + "/" + name;
        const std::string partial = path + ".partial";
        // On an early return the deleter closes the file; on success, release hands the file to an
        // explicit fclose so that fclose's result can be checked.
        FileHandle out(std::fopen(partial.c_str(), "w"), std::fclose);
        if (!out) {
            std::perror(partial.c_str());
            return false;
        }
        std::fputs(Prefixes, out.get());
        // Only writePlugin and writePresets can fail, when a parameter has no exact port value;
        // the file then stays under its .partial name and is never renamed.
        if (!writer(out.get())) return false;
        // ferror catches any earlier failed write and fclose catches a failed final flush. When
        // ferror is set, fclose is skipped here and the handle's deleter closes the file. rename
        // runs only after both checks pass.
        if (std::ferror(out.get()) || std::fclose(out.release()) != 0 ||
            std::rename(partial.c_str(), path.c_str()) != 0) {
            std::perror(path.c_str());
            return false;
        }
    }
    return true;
}

bool TurtleBundle::writeManifest(std::FILE* out) {
    // The manifest gives only the binary, the UI and the preset URIs, and points at tessaly.ttl
    // for the full description.
    std::fprintf(out, "<%s>\n    a lv2:Plugin ;\n    lv2:binary <%s> ;\n", PluginUri,
                 binary.c_str());
    std::fprintf(out, "    ui:ui <%s> ;\n    rdfs:seeAlso <tessaly.ttl> .\n", UiUri);
    // The editor embeds itself in the host's window and lives on the host's idle calls.
    std::fprintf(out,
                 "\n<%s>\n    a ui:X11UI ;\n    ui:binary <%s> ;\n"
                 "    lv2:requiredFeature ui:parent, ui:idleInterface ;\n"
                 "    lv2:optionalFeature ui:resize, ui:touch ;\n"
                 "    lv2:extensionData ui:idleInterface .\n",
                 UiUri, uiBinary.c_str());
    // One preset entry per program, each pointing at presets.ttl for its values.
    for (std::int32_t program = 0; program < GatePlugin::ProgramCount; ++program)
        std::fprintf(out,
                     "\n<%s>\n    a pset:Preset ;\n    lv2:appliesTo <%s> ;\n"
                     "    rdfs:seeAlso <presets.ttl> .\n",
                     presetUri(program).c_str(), PluginUri);
    // Errors from fprintf are not checked here; ferror in write catches them.
    return true;
}

bool TurtleBundle::writePlugin(std::FILE* out, GatePlugin& gate) {
    char product[64] = {};
    char vendor[64] = {};
    gate.productNameText(product);
    gate.vendorNameText(vendor);
    // The output group names the input group as its source, pairing the stereo outputs with the
    // stereo inputs.
    std::fprintf(out,
                 "<%s#in>\n    a pg:StereoGroup, pg:InputGroup ;\n    lv2:symbol \"in\" ;\n"
                 "    rdfs:label \"Input\" .\n\n"
                 "<%s#out>\n    a pg:StereoGroup, pg:OutputGroup ;\n    lv2:symbol \"out\" ;\n"
                 "    rdfs:label \"Output\" ;\n    pg:source <%s#in> .\n\n",
                 PluginUri, PluginUri, PluginUri);
    std::fprintf(out,
                 "<%s#project>\n    a doap:Project ;\n    doap:name \"Tessaly\" ;\n"
                 "    doap:maintainer [ foaf:name \"%s\" ] .\n\n",
                 PluginUri, vendor);
    std::fprintf(out,
                 "<%s>\n    a lv2:Plugin, lv2:GatePlugin ;\n    doap:name \"%s\" ;\n"
                 "    lv2:project <%s#project> ;\n"
                 "    rdfs:comment \"A stereo gate that MIDI notes open: each note-on ramps the "
                 "gate open on its own frame, holds it for the Hold time or until a note-off, and "
                 "ramps it closed. The note number can lengthen the ramps and the velocity can "
                 "lower the level.\" ;\n"
                 "    lv2:minorVersion 0 ;\n    lv2:microVersion 1 ;\n"
                 "    lv2:optionalFeature lv2:hardRTCapable, urid:map, log:log ;\n"
                 "    pg:mainInput <%s#in> ;\n    pg:mainOutput <%s#out> ;\n    lv2:port ",
                 PluginUri, product, PluginUri, PluginUri, PluginUri);
    // The audio ports are numbered 0 to 3 as they are written, so the event port written next
    // takes PortEvents.
    std::uint32_t index = 0;
    for (const AudioPort& port : AudioPorts)
        std::fprintf(out,
                     "[\n        a lv2:AudioPort, %s ;\n        lv2:index %u ;\n"
                     "        lv2:symbol \"%s\" ;\n        lv2:name \"%s\" ;\n"
                     "        pg:group <%s#%s> ;\n        lv2:designation %s\n    ], ",
                     port.kind, index++, port.symbol, port.name, PluginUri, port.group, port.side);
    // The port is marked connectionOptional, and run takes no notes while the sequence is null.
    std::fprintf(out,
                 "[\n        a atom:AtomPort, lv2:InputPort ;\n        lv2:index %u ;\n"
                 "        lv2:symbol \"midi_in\" ;\n        lv2:name \"MIDI In\" ;\n"
                 "        atom:bufferType atom:Sequence ;\n        atom:supports midi:MidiEvent ;\n"
                 "        lv2:designation lv2:control ;\n"
                 "        lv2:portProperty lv2:connectionOptional\n    ]",
                 unsigned(PortEvents));
    // Each port's default is its parameter's value in program 0.
    gate.selectProgram(0);
    for (std::int32_t parameter = 0; parameter < ParamCount; ++parameter) {
        const ControlPort& port = ControlPorts[std::size_t(parameter)];
        std::fprintf(out,
                     ", [\n        a lv2:ControlPort, lv2:InputPort ;\n        lv2:index %u ;\n"
                     "        lv2:symbol \"%s\" ;\n        lv2:name \"%s\" ;\n"
                     "        lv2:default ",
                     unsigned(PortFirstControl + parameter), port.symbol, port.name);
        // A default with no exact port value ends the file and the run with a failure.
        if (!writePortValue(out, gate, parameter)) return false;
        // Every range runs from 0 to the port's unitsPerValue: 0 to 500 for attack in
        // milliseconds, and 0 to 1 for the toggled Hold Mode.
        std::fprintf(out, " ;\n        lv2:minimum 0.0 ;\n        lv2:maximum ");
        writeNumber(out, port.unitsPerValue);
        // A null unit means a plain number, so no units line is written.
        if (port.unit) std::fprintf(out, " ;\n        units:unit <%s>", port.unit);
        if (port.toggled) std::fprintf(out, " ;\n        lv2:portProperty lv2:toggled");
        std::fprintf(out, "\n    ]");
    }
    // Ends the plug-in statement that began with its URI.
    std::fprintf(out, " .\n");
    return true;
}

bool TurtleBundle::writePresets(std::FILE* out, GatePlugin& gate) {
    for (std::int32_t program = 0; program < GatePlugin::ProgramCount; ++program) {
        char name[GateProgram::NameSize] = {};
        // The name is read before the program is selected; the parameters below are read after
        // selecting it.
        gate.programNameAt(0, program, name);
        gate.selectProgram(program);
        std::fprintf(out,
                     "<%s>\n    a pset:Preset ;\n    lv2:appliesTo <%s> ;\n"
                     "    rdfs:label \"Program %d: %s\" ;\n    lv2:port ",
                     presetUri(program).c_str(), PluginUri, int(program + 1), name);
        for (std::int32_t parameter = 0; parameter < ParamCount; ++parameter) {
            // The separator comes before every entry but the first, so the list ends without a
            // trailing comma.
            std::fprintf(out, "%s[\n        lv2:symbol \"%s\" ;\n        pset:value ",
                         parameter == 0 ? "" : ", ", ControlPorts[std::size_t(parameter)].symbol);
            if (!writePortValue(out, gate, parameter)) return false;
            std::fprintf(out, "\n    ]");
        }
        std::fprintf(out, " .\n\n");
    }
    return true;
}

bool TurtleBundle::writePortValue(std::FILE* out, GatePlugin& gate, std::int32_t parameter) {
    const ControlPort& port = ControlPorts[std::size_t(parameter)];
    // The value read is normalised. The port value written for it divides by unitsPerValue back to
    // exactly this float, so a host that loads the port value gives the gate this parameter value.
    const float value = gate.getParameterValue(parameter);
    const auto portValue = port.portValueFor(value);
    if (!portValue) {
        // %.9g prints enough digits to tell any two floats apart.
        std::fprintf(stderr, "no value of port %s gives the parameter value %.9g\n", port.symbol,
                     double(value));
        return false;
    }
    // Written as a decimal literal so hosts read a float even for whole values.
    writeNumber(out, *portValue);
    return true;
}
