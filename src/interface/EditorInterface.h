#pragma once

// What the dispatcher and the plug-in call on the object in editorRef.

#include <cstdint>

// The rectangle an editor reports to its host: signed 16-bit pixels in this order.
struct EditorRect {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};

static_assert(sizeof(EditorRect) == 8);

struct KeyRecord {
    std::int32_t character;
    std::uint8_t virtualKey;
    std::uint8_t modifiers;
};

class EditorInterface {
public:
    virtual ~EditorInterface() = default;
    // Stores the address of the editor's rectangle; non-zero on success.
    virtual std::int32_t editorRect(EditorRect** rect) = 0;
    virtual std::int32_t openEditor(void* parentWindow) = 0;
    virtual void closeEditor() = 0;
    virtual void idleTick() = 0;
    virtual void refreshControls() = 0;
    virtual void requestRefresh() = 0;
    virtual std::int32_t keyDown(KeyRecord& key) = 0;
    virtual std::int32_t keyUp(KeyRecord& key) = 0;
    virtual std::int32_t setKnobBehaviour(std::int32_t mode) = 0;
};
