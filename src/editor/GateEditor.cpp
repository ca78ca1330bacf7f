/*
 * Builds the gate's editor and keeps its controls in step with the plug-in. The constructor loads
 * the background and switch bitmaps and sizes the editor rect from the background. openEditor
 * creates the frame and walks the layout table, handing each record to a place method. Each place
 * method creates the control, adds it to the frame, and files it by parameter index in
 * parameterControls or valueFields. refreshControls reads values from the plug-in into those
 * controls, and controlChanged sends user changes back. closeEditor deletes the frame and empties
 * both arrays, so neither array points at controls of a frame that is gone.
 */
#include "GateEditor.h"

#include "AboutPanel.h"
#include "Bitmap.h"
#include "EditorFrame.h"
#include "GateKnob.h"
#include "GatePlugin.h"
#include "GateValueField.h"
#include "ToggleSwitch.h"

#include <algorithm>

namespace {

constexpr std::int32_t KnobHalf = 13; // a knob covers 26 x 26 pixels around its centre
constexpr std::int32_t FieldWidth = 40;
constexpr std::int32_t FieldHeight = 10;
constexpr std::int32_t FieldChars = 6;
constexpr Color IndicatorColor{70, 100, 100, 0};
constexpr Color FieldTextColor{0, 224, 173, 20};
constexpr Color VersionColor{167, 235, 249, 0};
constexpr Rect TitleStrip{0, 0, 276, 26};
constexpr Point VersionLineTop{0, 140};

bool isParameter(std::int32_t tag) { return tag >= 0 && tag < 7; }

} // namespace

GateEditor::GateEditor(GatePlugin* plugin)
    : ToolkitEditor(plugin), background(new Bitmap(BackgroundBitmap)),
      switchBitmap(new Bitmap(SwitchBitmap)) {
    // The editor rect takes the background's height, then its width, in its last two fields, each
    // narrowed to 16 bits.
    rect = {0, 0, std::int16_t(background->getHeight()), std::int16_t(background->getWidth())};
}

GateEditor::~GateEditor() {
    // Runs before the releases, so the frame is deleted before the bitmaps given to it and its
    // controls are released.
    closeEditor();
    background->release();
    switchBitmap->release();
}

GatePlugin* GateEditor::plugin() const { return static_cast<GatePlugin*>(effect); }

std::int32_t GateEditor::openEditor(void* parentWindow) {
    ToolkitEditor::openEditor(parentWindow);
    frame = new EditorFrame({0, 0, background->getWidth(), background->getHeight()}, parentWindow,
                            this);
    frame->setBackdrop(background);
    // The walk stops at the first record with a negative parameter, and a record of any other kind
    // is passed over.
    for (const LayoutRecord* record = GateLayout; record->parameter >= 0; ++record) {
        switch (record->kind) {
        case LayoutKnob: placeKnob(*record); break;
        case LayoutValueField: placeValueField(*record); break;
        case LayoutSwitch: placeSwitch(*record); break;
        }
    }
    placeAboutPanel();
    return 1;
}

void GateEditor::placeKnob(const LayoutRecord& r) {
    // Example: the record at (40, 60) gives bounds {27, 47, 53, 73}. The background offset (27,
    // 47) makes the knob repaint exactly its own patch of the background.
    const Rect bounds{r.x - KnobHalf, r.y - KnobHalf, r.x + KnobHalf, r.y + KnobHalf};
    auto* knob = new GateKnob(bounds, this, r.parameter, background, nullptr,
                              {r.x - KnobHalf, r.y - KnobHalf});
    knob->setIndicatorLines(false, 2, IndicatorColor, 2, ColorBlack);
    frame->addChild(knob);
    parameterControls[r.parameter] = knob;
}

// The field starts one row above the background part it shows.
void GateEditor::placeValueField(const LayoutRecord& r) {
    // Example: the record at (20, 85) gives bounds {20, 84, 60, 94}, with the background shown
    // from (20, 85).
    const Rect bounds{r.x, r.y - 1, r.x + FieldWidth, r.y + FieldHeight - 1};
    auto* field =
        new GateValueField(bounds, this, r.parameter, background, {r.x, r.y}, plugin(), FieldChars);
    valueFields[r.parameter] = field;
    field->enableMouse(false); // the fields only show the values
    field->setLabelFont(FontTiny);
    field->setLabelColor(FieldTextColor);
    frame->addChild(field);
}

void GateEditor::placeSwitch(const LayoutRecord& r) {
    const std::int32_t x2 = r.x + switchBitmap->getWidth();
    const std::int32_t y2 = r.y + switchBitmap->getHeight() / 2;
    // The min and max calls keep the corners ordered whatever the signs of the two sizes. The
    // switch's height is half the bitmap's height.
    const Rect bounds{std::min(r.x, x2), std::min(r.y, y2), std::max(r.x, x2), std::max(r.y, y2)};
    auto* toggle = new ToggleSwitch(bounds, this, r.parameter, switchBitmap);
    frame->addChild(toggle);
    parameterControls[r.parameter] = toggle;
}

// Added last, so it lies over everything; the panel keeps the only reference to the credits.
void GateEditor::placeAboutPanel() {
    auto* credits = new Bitmap(CreditsBitmap);
    // Centres the credits on the background. The panel's paint later re-centres them in the frame
    // anyway.
    const std::int32_t left = (background->getWidth() - credits->getWidth()) / 2;
    const std::int32_t top = (background->getHeight() - credits->getHeight()) / 2;
    const Rect display{left, top, left + credits->getWidth(), top + credits->getHeight()};
    auto* about = new AboutPanel(TitleStrip, this, AboutTag, credits, display, {0, 0},
                                 VersionLineTop, Version);
    about->setVersionTextColor(VersionColor);
    frame->addChild(about);
    credits->release();
}

void GateEditor::closeEditor() {
    if (frame) {
        delete frame;
        frame = nullptr;
    }
    // Emptied so that refreshControls and the accessors find null, never a deleted control.
    parameterControls.fill(nullptr);
    valueFields.fill(nullptr);
}

// Values are stored as they are, without clamping and without a report to this listener.
void GateEditor::refreshControls() {
    for (std::int32_t i = 0; i < 7; ++i) {
        // Each index is read from both arrays. Entries the layout never filled, such as the value
        // field for index 3, stay null and are skipped.
        for (Control* control : {parameterControls[i], static_cast<Control*>(valueFields[i])})
            if (control) control->setValue(plugin()->getParameterValue(control->tag));
    }
}

void GateEditor::controlChanged(DrawSurface*, Control* control) {
    // The about panel's tag, 100, fails this test, so its clicks never reach the plug-in.
    if (isParameter(control->tag))
        plugin()->setParameterFromEditor(control->tag, control->getValue());
}
