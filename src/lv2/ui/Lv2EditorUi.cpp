/*
 * Implements the UI declared in Lv2EditorUi.h. create reads the host's features, then open makes a
 * gate instance whose host callback is this class's callback, opens its editor inside the parent
 * window and reports the frame's window as the widget. Requests the instance sends come through
 * callback to answer, which turns automation into port writes and edit gestures into touches.
 * portEvent goes the other way, setting a parameter from a port value. The destructor closes the
 * editor and the instance through the same dispatcher that opened them.
 */
#include "Lv2EditorUi.h"

#include "ControlPort.h"
#include "EditorFrame.h"
#include "GateInstance.h"
#include "Opcodes.h"
#include "PluginFactory.h"
#include "ToolkitEditor.h"

#include <cstring>

namespace {

// Returned for the version request without looking up a UI, since the instance asks it before
// hostData is set.
constexpr std::intptr_t HostVersion = 2400;

// Walks the host's null-terminated feature array and gives the data of the first entry with a
// matching URI; a null array or no match gives null.
const void* feature(const LV2_Feature* const* features, const char* uri) {
    for (const LV2_Feature* const* f = features; f && *f; ++f)
        if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

} // namespace

Lv2EditorUi::Lv2EditorUi(LV2UI_Write_Function write, LV2UI_Controller controller,
                         const LV2UI_Touch* touch)
    : write(write), controller(controller), touch(touch) {}

Lv2EditorUi* Lv2EditorUi::create(LV2UI_Write_Function write, LV2UI_Controller controller,
                                 LV2UI_Widget* widget, const LV2_Feature* const* features) {
    // A parent window and a write function are both required; without either no UI is made.
    void* parent = const_cast<void*>(feature(features, LV2_UI__parent));
    if (!parent || !write) return nullptr;
    auto* ui = new Lv2EditorUi(write, controller,
                               static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch)));
    // A failed open is cleaned up by the destructor, which closes whatever open reached.
    if (!ui->open(parent, widget,
                  static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize)))) {
        delete ui;
        return nullptr;
    }
    return ui;
}

// The instance finds its UI through the record's word for the host; its first request, the
// version, comes before there is a record.
bool Lv2EditorUi::open(void* parent, LV2UI_Widget* widget, const LV2UI_Resize* resize) {
    // hostData can only be set once the record exists, so requests made during creation find no
    // UI.
    record = createPlugin<GateInstance>(callback);
    if (!record) return false;
    record->hostData = this;
    dispatch(OpOpen);
    EditorRect* rect = nullptr;
    // A zero answer or a null rectangle means the editor has no size, and the UI fails. The
    // rectangle is read again below for the resize.
    if (dispatch(OpEditorRect, 0, &rect) == 0 || !rect) return false;
    dispatch(OpEditorOpen, 0, parent);
    // Set as soon as the editor is opened, so the destructor closes it even if the frame checks
    // below fail.
    editorOpen = true;
    auto* plugin = static_cast<EffectBase*>(record->ownerObject);
    auto* editor = dynamic_cast<ToolkitEditor*>(plugin->getEditor());
    EditorFrame* frame = editor ? editor->getFrame() : nullptr;
    if (!frame || !frame->getWindow()) return false;
    // The X11 window id is passed as the widget through an integer of pointer size.
    if (widget) *widget = reinterpret_cast<LV2UI_Widget>(std::uintptr_t(frame->getWindow()));
    // Width and height are the rectangle's differences: left 0, right 400 gives width 400.
    if (resize)
        resize->ui_resize(resize->handle, rect->right - rect->left, rect->bottom - rect->top);
    return true;
}

Lv2EditorUi::~Lv2EditorUi() {
    // Without a record, creation failed and there is nothing to close.
    if (!record) return;
    if (editorOpen) dispatch(OpEditorClose);
    dispatch(OpClose); // the dispatcher destroys the instance
}

std::intptr_t Lv2EditorUi::dispatch(std::int32_t opcode, std::intptr_t value, void* ptr) {
    return record->dispatchProc(record, opcode, 0, value, ptr, 0.0f);
}

std::intptr_t TESSALY_CDECL Lv2EditorUi::callback(PluginRecord* record, std::int32_t opcode,
                                                  std::int32_t index, std::intptr_t, void*,
                                                  float opt) {
    if (opcode == ReqVersion) return HostVersion;
    // Gives 0 when there is no record or no UI attached to it yet.
    auto* ui = record ? static_cast<Lv2EditorUi*>(record->hostData) : nullptr;
    return ui ? ui->answer(opcode, index, opt) : 0;
}

std::intptr_t Lv2EditorUi::answer(std::int32_t opcode, std::int32_t index, float opt) {
    // Indexes outside the parameter table are ignored; parameter index i maps to control port
    // PortFirstControl + i.
    if (index < 0 || index >= ParamCount) return 0;
    const std::uint32_t port = PortFirstControl + std::uint32_t(index);
    switch (opcode) {
    case ReqAutomate:
        // When portValueFor gives no port value, nothing is written to the host.
        if (const auto value = ControlPorts[std::size_t(index)].portValueFor(opt))
            write(controller, port, sizeof(float), 0, &*value);
        return 0;
    case ReqBeginEdit:
    case ReqEndEdit:
        // The gesture starts on begin edit and ends on end edit; 1 is returned whether or not the
        // host offers touch.
        if (touch) touch->touch(touch->handle, port, opcode == ReqBeginEdit);
        return 1;
    default: return 0;
    }
}

// A control port's value, as a host sends it when the port changes: the editor shows it at
// its next idle.
void Lv2EditorUi::portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                            const void* buffer) {
    // Only format 0 events, a single float for a control port, are taken.
    if (format != 0 || size != sizeof(float) || !buffer) return;
    // Ports below PortFirstControl are not parameters and are skipped.
    if (port < PortFirstControl || port >= PortCount) return;
    const std::int32_t index = std::int32_t(port - PortFirstControl);
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof value);
    record->setParamProc(record, index, ControlPorts[std::size_t(index)].normalised(value));
}

int Lv2EditorUi::idle() {
    // Always 0, so the host keeps the UI shown.
    dispatch(OpEditorIdle);
    return 0;
}
