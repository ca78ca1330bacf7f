#pragma once

// The gate's editor: six knobs with value fields beneath them, the hold-mode switch and the
// credits behind the title strip, placed from the layout table over the background bitmap. It
// listens to all of them and turns every user change into an automated parameter change; in the
// other direction, a refresh asked for by the plug-in (from any thread) brings the controls in
// line with the parameters at the next idle, without echoing anything back.

#include "ControlListener.h"
#include "GateLayout.h"
#include "ToolkitEditor.h"

#include <array>

class Bitmap;
class Control;
class GatePlugin;
class GateValueField;

class GateEditor : public ToolkitEditor, public ControlListener {
public:
    static constexpr std::int32_t BackgroundBitmap = 128;
    static constexpr std::int32_t SwitchBitmap = 129;
    static constexpr std::int32_t CreditsBitmap = 130;
    // The about panel reports under a tag that is no parameter index.
    static constexpr std::int32_t AboutTag = 100;
    static constexpr std::int32_t Version = 0x10000; // 1.0

    explicit GateEditor(GatePlugin* plugin);
    // Closes an editor still open: the host may close the instance without closing it first.
    ~GateEditor() override;

    std::int32_t openEditor(void* parentWindow) override;
    void closeEditor() override;
    void refreshControls() override;
    void controlChanged(DrawSurface* s, Control* control) override;

    Control* parameterControl(std::int32_t index) const { return parameterControls[index]; }
    GateValueField* valueField(std::int32_t index) const { return valueFields[index]; }

private:
    GatePlugin* plugin() const;
    void placeKnob(const LayoutRecord& record);
    void placeValueField(const LayoutRecord& record);
    void placeSwitch(const LayoutRecord& record);
    void placeAboutPanel();

    std::array<Control*, 7> parameterControls{};
    std::array<GateValueField*, 7> valueFields{};
    Bitmap* background;
    Bitmap* switchBitmap;
};
