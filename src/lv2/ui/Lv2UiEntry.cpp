// The LV2 UI entry: the bundle's one UI, the gate's editor on X11.

#include "Lv2EditorUi.h"
#include "Lv2Uris.h"

#include <cstring>

namespace {

// The handle given to the host is the Lv2EditorUi that create returned.
Lv2EditorUi* ui(LV2UI_Handle handle) { return static_cast<Lv2EditorUi*>(handle); }

// The descriptor, plug-in URI and bundle path are not used; a null result tells the host the UI
// could not be made.
LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    return Lv2EditorUi::create(write, controller, widget, features);
}

void cleanup(LV2UI_Handle handle) { delete ui(handle); }

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
    ui(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) { return ui(handle)->idle(); }

// Lets the host drive the editor's idles through the UI's idle method.
const LV2UI_Idle_Interface idleInterface{idle};

// The idle interface is the only extension data offered; any other URI gives null.
const void* extensionData(const char* uri) {
    return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
}

const LV2UI_Descriptor descriptor{UiUri, instantiate, cleanup, portEvent, extensionData};

} // namespace

// The bundle has a single UI, so only index 0 gives a descriptor.
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &descriptor : nullptr;
}
