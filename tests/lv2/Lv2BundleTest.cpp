// The bundle as lilv reads it: discovery from the build tree, the plug-in's description and
// ports, and the presets against the library's programs.

#include "Lv2TestHost.h"
#include "Opcodes.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <map>
#include <string>

namespace {

// Borrows the node without freeing it; a null node yields "(none)", so an absent value can be
// compared like any other string.
std::string text(const LilvNode* node) { return node ? lilv_node_as_string(node) : "(none)"; }

// For nodes the caller owns, such as lilv_plugin_get_name's result: copies the text, then frees
// the node.
std::string takeText(LilvNode* node) {
    std::string value = text(node);
    lilv_node_free(node);
    return value;
}

// The node belongs to Lv2World, so callers must not free it.
const LilvNode* uri(const std::string& name) { return Lv2World::get().node(name); }

const LilvPort* port(std::uint32_t index) {
    return lilv_plugin_get_port_by_index(Lv2World::get().plugin(), index);
}

// A port value over its units per normalised value, as docs/lv2.md documents the mapping.
constexpr double UnitsPerValue[7] = {500.0, 3.0, 3.0, 1.0, 127.0, 127.0, 127.0};

} // namespace

TEST(Lv2Bundle, IsFoundInTheBuildTreeWithItsOwnLibrary) {
    const LilvPlugin* plugin = Lv2World::get().plugin();
    const std::string bundle = lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin));
    EXPECT_EQ(bundle, "file://" TESSALY_LV2_BUNDLE "/");
    const std::string library = lilv_node_as_uri(lilv_plugin_get_library_uri(plugin));
    // The library has to sit directly inside the bundle directory.
    EXPECT_EQ(library, bundle + "tessaly.so");
    EXPECT_EQ(takeText(lilv_plugin_get_name(plugin)), "QX-7 ZUB Tessaly");
    EXPECT_EQ(text(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin))), LV2_CORE__GatePlugin);
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), PortCount);
    // lilv_plugin_verify checks the description as loaded, apart from the checks above.
    EXPECT_TRUE(lilv_plugin_verify(plugin));
}

// Hosts without the URID map (lv2apply) load it too; they cannot send it notes.
TEST(Lv2Bundle, NeedsNoFeatureAndIsRealTimeCapable) {
    const LilvPlugin* plugin = Lv2World::get().plugin();
    // The returned collection is owned by the caller, hence the free below; the same goes for the
    // optional features.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
    for (const char* feature : {LV2_CORE__hardRTCapable, LV2_URID__map, LV2_LOG__log})
        EXPECT_TRUE(lilv_nodes_contains(optional, uri(feature))) << feature;
    lilv_nodes_free(optional);
    // lilv_plugin_has_feature looks at required and optional features alike, so this fails if
    // either list claims inPlaceBroken.
    EXPECT_FALSE(lilv_plugin_has_feature(plugin, uri(LV2_CORE__inPlaceBroken)));
}

TEST(Lv2Bundle, AudioAndMidiPorts) {
    const LilvPlugin* plugin = Lv2World::get().plugin();
    struct Expected {
        std::uint32_t index;
        const char* symbol;
        const char* kind;
        const char* direction;
    };
    // Ports 0 to 4 in index order; the control ports come after these, from FirstControlPort on.
    const Expected table[] = {
        {0, "in_l", LV2_CORE__AudioPort, LV2_CORE__InputPort},
        {1, "in_r", LV2_CORE__AudioPort, LV2_CORE__InputPort},
        {2, "out_l", LV2_CORE__AudioPort, LV2_CORE__OutputPort},
        {3, "out_r", LV2_CORE__AudioPort, LV2_CORE__OutputPort},
        {4, "midi_in", LV2_ATOM__AtomPort, LV2_CORE__InputPort},
    };
    for (const Expected& expected : table) {
        SCOPED_TRACE(expected.symbol);
        const LilvPort* found = port(expected.index);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(text(lilv_port_get_symbol(plugin, found)), expected.symbol);
        EXPECT_TRUE(lilv_port_is_a(plugin, found, uri(expected.kind)));
        EXPECT_TRUE(lilv_port_is_a(plugin, found, uri(expected.direction)));
    }
    const LilvPort* midi = port(4);
    EXPECT_TRUE(lilv_port_supports_event(plugin, midi, uri(LV2_MIDI__MidiEvent)));
    EXPECT_TRUE(lilv_port_has_property(plugin, midi, uri(LV2_CORE__connectionOptional)));
    LilvNodes* buffer = lilv_port_get_value(plugin, midi, uri(LV2_ATOM__bufferType));
    EXPECT_TRUE(lilv_nodes_contains(buffer, uri(LV2_ATOM__Sequence)));
    lilv_nodes_free(buffer);
    // The MIDI input must also be the port that carries the plug-in's control input designation.
    EXPECT_EQ(lilv_plugin_get_port_by_designation(plugin, uri(LV2_CORE__InputPort),
                                                  uri(LV2_CORE__control)),
              midi);
}

// Defaults are the first program's values: Attack 0.001 (0.5 ms), Hold and Release 0.5 (1.5 s).
TEST(Lv2Bundle, ControlPortsShowTheParametersInTheirUnits) {
    const LilvPlugin* plugin = Lv2World::get().plugin();
    struct Expected {
        const char* symbol;
        const char* name;
        float minimum, maximum, defaultValue;
        const char* unit;
        bool toggled;
    };
    // A null unit means the port has no units:unit value and is compared with "(none)". Every
    // range and default here is exact in float, so the comparisons below can use plain equality.
    const Expected table[7] = {
        {"attack", "Attack", 0.0f, 500.0f, 0.5f, LV2_UNITS__ms, false},
        {"hold", "Hold", 0.0f, 3.0f, 1.5f, LV2_UNITS__s, false},
        {"release", "Release", 0.0f, 3.0f, 1.5f, LV2_UNITS__s, false},
        {"hold_mode", "Hold Mode", 0.0f, 1.0f, 0.0f, nullptr, true},
        {"note_to_attack", "Note To Attack", 0.0f, 127.0f, 0.0f, nullptr, false},
        {"note_to_release", "Note To Release", 0.0f, 127.0f, 0.0f, nullptr, false},
        {"velocity_to_vca", "Velocity To VCA", 0.0f, 127.0f, 0.0f, nullptr, false},
    };
    // Control ports are taken as contiguous from FirstControlPort, in parameter order.
    for (std::uint32_t parameter = 0; parameter < 7; ++parameter) {
        const Expected& expected = table[parameter];
        SCOPED_TRACE(expected.symbol);
        const LilvPort* found = port(FirstControlPort + parameter);
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(lilv_port_is_a(plugin, found, uri(LV2_CORE__ControlPort)));
        EXPECT_TRUE(lilv_port_is_a(plugin, found, uri(LV2_CORE__InputPort)));
        EXPECT_EQ(text(lilv_port_get_symbol(plugin, found)), expected.symbol);
        EXPECT_EQ(takeText(lilv_port_get_name(plugin, found)), expected.name);
        LilvNode *defaultValue, *minimum, *maximum;
        // lilv creates new nodes for the default, minimum and maximum; the caller frees all three.
        lilv_port_get_range(plugin, found, &defaultValue, &minimum, &maximum);
        EXPECT_EQ(lilv_node_as_float(minimum), expected.minimum);
        EXPECT_EQ(lilv_node_as_float(maximum), expected.maximum);
        EXPECT_EQ(lilv_node_as_float(defaultValue), expected.defaultValue);
        lilv_node_free(defaultValue);
        lilv_node_free(minimum);
        lilv_node_free(maximum);
        // The result is null when the port has no unit, so that case is guarded before the first
        // node is read.
        LilvNodes* units = lilv_port_get_value(plugin, found, uri(LV2_UNITS__unit));
        EXPECT_EQ(text(units ? lilv_nodes_get_first(units) : nullptr),
                  expected.unit ? expected.unit : "(none)");
        lilv_nodes_free(units);
        EXPECT_EQ(lilv_port_has_property(plugin, found, uri(LV2_CORE__toggled)), expected.toggled);
    }
}

namespace {

// What collectValue gathers: port values keyed by symbol, plus the URID that marks a float.
struct PortValues {
    std::map<std::string, float> bySymbol;
    LV2_URID floatType;
};

// Callback for lilv_state_emit_port_values. Only values of the float type and 4 bytes long are
// kept; any other value is dropped, so the count of 7 below also checks that every port value is a
// float.
void collectValue(const char* symbol, void* data, const void* value, std::uint32_t size,
                  std::uint32_t type) {
    auto values = static_cast<PortValues*>(data);
    if (type == values->floatType && size == sizeof(float))
        values->bySymbol[symbol] = *static_cast<const float*>(value);
}

LilvState* loadPreset(const LilvNode* preset, Lv2Features& features) {
    // The preset's own data has to be loaded into the world before lilv can build a state from it.
    // The caller frees the returned state.
    lilv_world_load_resource(Lv2World::get().world(), preset);
    return lilv_state_new_from_world(Lv2World::get().world(), features.uridMap(), preset);
}

} // namespace

// Each preset, read through lilv's state API, sets every control port to the value that gives
// its program's normalised value exactly.
TEST(Lv2Bundle, PresetsGiveTheProgramsValues) {
    const LilvPlugin* plugin = Lv2World::get().plugin();
    LilvNodes* presets = lilv_plugin_get_related(plugin, uri(LV2_PRESETS__Preset));
    ASSERT_EQ(lilv_nodes_size(presets), 8u);
    Lv2Features features;
    GateHost library;
    for (int program = 0; program < 8; ++program) {
        // Programs are counted from 0 here and from 1 in the URIs: program 0 is "#program1".
        const std::string presetUri =
            TessalyUri + std::string("#program") + std::to_string(program + 1);
        SCOPED_TRACE(presetUri);
        ASSERT_TRUE(lilv_nodes_contains(presets, uri(presetUri)));
        LilvState* state = loadPreset(uri(presetUri), features);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(std::string(lilv_state_get_label(state)),
                  "Program " + std::to_string(program + 1) + ": " +
                      library.text(OpProgramNameAt, program));
        // The float URID comes from the same map that built the state, so both sides use the same
        // number.
        PortValues values{{}, features.map(LV2_ATOM__Float)};
        lilv_state_emit_port_values(state, collectValue, &values);
        lilv_state_free(state);
        ASSERT_EQ(values.bySymbol.size(), 7u);
        // Selects the program on the library first, so parameter() reports that program's values.
        library.dispatch(OpSetProgram, 0, program);
        for (std::uint32_t parameter = 0; parameter < 7; ++parameter) {
            const std::string symbol =
                text(lilv_port_get_symbol(plugin, port(FirstControlPort + parameter)));
            ASSERT_EQ(values.bySymbol.count(symbol), 1u) << symbol;
            // Divides in double and rounds once to float, then compares exactly. Hold's 1.5 over 3
            // gives 0.5, and Attack's 0.5 over 500 gives the float nearest 0.001.
            const float normalised =
                float(double(values.bySymbol[symbol]) / UnitsPerValue[parameter]);
            EXPECT_EQ(normalised, library.parameter(std::int32_t(parameter))) << symbol;
        }
    }
    lilv_nodes_free(presets);
}
