#pragma once

// What the dispatcher and the plug-in call on the object in editorRef. Every operation has a
// neutral default, so an editor overrides only what it offers.

#include <atomic>
#include <cstdint>

class EffectBase;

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

class EffectBase;

// The editor as the dispatcher sees it. The defaults make a working, windowless editor that
// only keeps track of pending refreshes; the toolkit's editor builds on it.
class EditorInterface {
public:
    explicit EditorInterface(EffectBase* owner) : effect(owner) {}
    EditorInterface(const EditorInterface&) = delete;
    EditorInterface& operator=(const EditorInterface&) = delete;
    virtual ~EditorInterface() = default;

    // Stores the address of the editor's rectangle; non-zero on success.
    virtual std::int32_t editorRect(EditorRect** rect) {
        *rect = nullptr;
        return 0;
    }
    virtual std::int32_t openEditor(void* parent) {
        parentWindow = parent;
        return 0;
    }
    virtual void closeEditor() {}
    virtual void idleTick();
    virtual void refreshControls() {}
    // May come from any thread (audio, automation): the editor's thread picks it up at its next
    // idle.
    virtual void requestRefresh() { refreshPending.store(true); }
    virtual std::int32_t keyDown(KeyRecord&) { return -1; }
    virtual std::int32_t keyUp(KeyRecord&) { return -1; }
    virtual std::int32_t setKnobBehaviour(std::int32_t) { return 0; }
    virtual bool scrollWheel(float) { return false; }

    EffectBase* getEffect() const { return effect; }
    void* getParentWindow() const { return parentWindow; }
    bool isRefreshPending() const { return refreshPending.load(); }

protected:
    EffectBase* effect;
    void* parentWindow{nullptr};
    std::atomic<bool> refreshPending{false};
};
