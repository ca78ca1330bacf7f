#pragma once

// The gate's editor as the LV2 plug-in's X11 UI. The UI holds a gate instance of its own that
// makes no sound: its editor opens inside the host's window (ui:parent), the host's port
// values reach it as parameter values (port value to normalised value, as the plug-in maps
// it), and what the user does in the editor goes back to the host: the automation the editor
// sends becomes a write to the parameter's control port, and a knob's begin and end edit a
// ui:touch gesture where the host offers it. The host's idle calls (ui:idleInterface) are the
// editor's idles; a host that offers ui:resize is told the editor's size.

#include "PluginRecord.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstdint>

class Lv2EditorUi {
public:
    // Null when the host gives no parent window or the editor cannot open in it.
    static Lv2EditorUi* create(LV2UI_Write_Function write, LV2UI_Controller controller,
                               LV2UI_Widget* widget, const LV2_Feature* const* features);
    ~Lv2EditorUi();
    Lv2EditorUi(const Lv2EditorUi&) = delete;
    Lv2EditorUi& operator=(const Lv2EditorUi&) = delete;

    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                   const void* buffer);
    // 0 while the editor shows.
    int idle();

private:
    Lv2EditorUi(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch);
    static std::intptr_t TESSALY_CDECL callback(PluginRecord* record, std::int32_t opcode,
                                                std::int32_t index, std::intptr_t value, void* ptr,
                                                float opt);
    std::intptr_t answer(std::int32_t opcode, std::int32_t index, float opt);
    std::intptr_t dispatch(std::int32_t opcode, std::intptr_t value = 0, void* ptr = nullptr);
    bool open(void* parent, LV2UI_Widget* widget, const LV2UI_Resize* resize);

    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;
    PluginRecord* record{nullptr};
    bool editorOpen{false};
};
