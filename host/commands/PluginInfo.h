#pragma once

// What a host can learn about a plug-in without processing audio: the identity texts, the
// record's fields and flags, its answers to every capability name, its pins, programs and
// parameters. Shown as a table for people or as JSON for scripts.

#include "HostedInstance.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct ParameterInfo {
    std::int32_t index{0};
    std::string name;
    std::string unit;
    float value{0.0f};
    std::string text;
    bool automatable{false};
};

struct PinDescription {
    std::string label;
    std::int32_t flags{0};
};

struct PluginInfo {
    std::string file;
    std::string loadedThrough; // the way zubhost reached it: in-process, a bridge, ...
    std::string effectName;
    std::string vendorName;
    std::string productName;
    std::int32_t vendorVersion{0};
    PluginRecord record{};
    std::int32_t kind{0};
    std::int32_t interfaceLevel{0};
    std::int32_t tailLength{0};
    std::int32_t currentProgram{0};
    std::vector<std::pair<std::string, std::int32_t>> capabilities;
    std::vector<PinDescription> inputPins;
    std::vector<PinDescription> outputPins;
    std::vector<std::string> programs;
    std::vector<ParameterInfo> parameters;

    static PluginInfo collect(HostedInstance& plugin, const std::string& file,
                              const std::string& loadedThrough);
    void printTable(std::ostream& out) const;
    void printJson(std::ostream& out) const;
};

// A plug-in's texts made safe to show: valid UTF-8 stays as it is, while control characters
// (which a terminal would obey) and bytes that are no UTF-8 are escaped. As a JSON string
// literal, such a byte shows as the text \xNN, since JSON holds characters, not bytes; for a
// terminal, bytes and control characters show as \xNN, C1 controls as \uNNNN.
std::string jsonString(const std::string& text);
std::string terminalText(const std::string& text);
// A four-character code as its characters when they are printable, else as hex.
std::string fourCharText(std::uint32_t code);
