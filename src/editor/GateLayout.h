#pragma once

// Where the editor places its controls: one record per control, in the order they are added to
// the frame, ended by a record whose parameter index is negative. x and y are the knob's centre,
// the value field's left and text row, or the switch's top-left corner, in editor pixels; the
// pictures under them are drawn into the background bitmap at the same places.

#include <cstdint>

constexpr std::int32_t LayoutKnob = 0;
constexpr std::int32_t LayoutValueField = 1;
constexpr std::int32_t LayoutSwitch = 2;

struct LayoutRecord {
    std::int32_t parameter;
    std::int32_t kind;
    std::int32_t x;
    std::int32_t y;
};

constexpr LayoutRecord GateLayout[] = {
    {0, LayoutKnob, 40, 60},
    {0, LayoutValueField, 20, 85}, // Attack
    {1, LayoutKnob, 110, 60},
    {1, LayoutValueField, 90, 85}, // Hold
    {2, LayoutKnob, 180, 60},
    {2, LayoutValueField, 160, 85}, // Release
    {4, LayoutKnob, 40, 130},
    {4, LayoutValueField, 20, 155}, // Note To Attack
    {5, LayoutKnob, 110, 130},
    {5, LayoutValueField, 90, 155}, // Note To Release
    // Two pixels lower than its neighbours, as the artwork has it.
    {6, LayoutKnob, 180, 130},
    {6, LayoutValueField, 160, 157}, // Velocity To VCA
    {3, LayoutSwitch, 240, 132},     // Hold Mode
    {-1, -1, -1, -1},
};
