/*
 * Test doubles for the plug-in base classes and the editor interface. BarePlugin builds on
 * EffectBaseExt with an empty processAccumulating and makes attachEditor and markInstrument
 * public, so tests can call them. RecordingEditor and RecordingPlugin each add one text entry per
 * call to a string vector, in call order, so a test can compare the whole log with the calls it
 * expects a dispatcher to make. RecordingEditor writes into a vector the caller owns and can
 * share; RecordingPlugin keeps its own vector.
 */
#pragma once

// Test plug-ins on the base classes. BarePlugin keeps every default; RecordingPlugin overrides
// every operation an opcode reaches, writes each call with its arguments into `calls` and answers
// a value that shows which operation answered.

#include "EffectBaseExt.h"

#include <sstream>
#include <string>
#include <vector>

class BarePlugin : public EffectBaseExt {
public:
    explicit BarePlugin(HostCallback callback) : EffectBaseExt(callback, 8, 7) {}
    // Empty: any call leaves both buffer sets exactly as the caller filled them.
    void processAccumulating(float**, float**, std::int32_t) override {}

    using EffectBase::attachEditor;
    using EffectBaseExt::markInstrument;
};

// An editor that logs what the dispatcher asks of it.
class RecordingEditor : public EditorInterface {
public:
    // The log is held by reference, so it must outlive the editor; several editors or a test can
    // share one log. Pass a counter as `destroyed` to check when and how often editors are
    // deleted.
    explicit RecordingEditor(std::vector<std::string>& log, int* destroyed = nullptr)
        : EditorInterface(nullptr), calls(log), destroyedCount(destroyed) {}
    ~RecordingEditor() override {
        // With no counter given, destruction goes unrecorded.
        if (destroyedCount) ++*destroyedCount;
    }
    // Hands out the address of its own `bounds`, so the pointer stays valid only while this editor
    // lives, and any change a test makes to `bounds` shows in the result.
    std::int32_t editorRect(EditorRect** rect) override {
        *rect = &bounds;
        calls.push_back("editorRect");
        return 1;
    }
    std::int32_t openEditor(void* parent) override {
        std::ostringstream text;
        // The pointer is written in the stream's pointer format, so a test should build the
        // expected entry with the same formatting and not with a fixed string.
        text << "openEditor(" << parent << ")";
        calls.push_back(text.str());
        return 1;
    }
    void closeEditor() override { calls.push_back("closeEditor"); }
    void idleTick() override { calls.push_back("idleTick"); }
    void refreshControls() override { calls.push_back("refreshControls"); }
    void requestRefresh() override { calls.push_back("requestRefresh"); }
    std::int32_t keyDown(KeyRecord& key) override { return logKey("keyDown", key); }
    std::int32_t keyUp(KeyRecord& key) override { return logKey("keyUp", key); }
    std::int32_t setKnobBehaviour(std::int32_t mode) override {
        calls.push_back("setKnobBehaviour(" + std::to_string(mode) + ")");
        return 1;
    }

    // Public so a test can set the rectangle editorRect reports before the dispatcher asks for it.
    EditorRect bounds{0, 0, 198, 280};

private:
    // Both key handlers share this and both return -1. Fields go out as decimal numbers, so
    // character 97, virtual key 0 and modifiers 2 give "keyDown(97,0,2)".
    std::int32_t logKey(const char* name, const KeyRecord& key) {
        calls.push_back(std::string(name) + "(" + std::to_string(key.character) + "," +
                        std::to_string(key.virtualKey) + "," + std::to_string(key.modifiers) + ")");
        return -1;
    }
    // Owned by the caller; see the constructor.
    std::vector<std::string>& calls;
    int* destroyedCount;
};

class RecordingPlugin : public BarePlugin {
public:
    using BarePlugin::BarePlugin;

    // One entry per overridden call, oldest first, shaped like "selectProgram(5)".
    std::vector<std::string> calls;

    // The fold writes each argument after `separator`, which is empty for the first and "," from
    // then on. So note("setViewOrigin", 3, 4) logs "setViewOrigin(3,4)" and note("onOpen") logs
    // "onOpen()". With no arguments the separator goes unused, hence the attribute. Bools print as
    // 1 or 0 and floats in default stream form, such as 44100 or 0.5.
    template <class... Args> void note(const char* name, Args... args) {
        std::ostringstream text;
        text << name << "(";
        [[maybe_unused]] const char* separator = "";
        ((text << separator << args, separator = ","), ...);
        text << ")";
        calls.push_back(text.str());
    }

    void onOpen() override { note("onOpen"); }
    void onClose() override { note("onClose"); }
    // The comma operator logs first and then returns the constant.
    std::int32_t getCurrentProgram() override { return note("getCurrentProgram"), 3; }
    void selectProgram(std::int32_t p) override { note("selectProgram", p); }
    // A char* argument is streamed as text, so the name must be non-null and terminated. Output
    // buffers in the methods below are cast to void* so that only their address is logged, never
    // their contents.
    void renameCurrentProgram(char* name) override { note("renameCurrentProgram", name); }
    void currentProgramName(char* buffer) override { note("currentProgramName", (void*)buffer); }
    void parameterLabelText(std::int32_t i, char* b) override {
        note("parameterLabelText", i, (void*)b);
    }
    void parameterValueText(std::int32_t i, char* b) override {
        note("parameterValueText", i, (void*)b);
    }
    void parameterNameText(std::int32_t i, char* b) override {
        note("parameterNameText", i, (void*)b);
    }
    // Returns whatever a test stored in meterLevel.
    float getMeterLevel() override { return note("getMeterLevel"), meterLevel; }
    // Logs the address of the out-pointer and never writes through it, so the caller's pointer
    // stays as it was.
    std::int32_t getStateBlock(void** data, bool flag) override {
        return note("getStateBlock", (void*)data, flag), 11;
    }
    std::int32_t setStateBlock(void* data, std::int32_t size, bool flag) override {
        return note("setStateBlock", data, size, flag), 12;
    }
    void changeSampleRate(float rate) override { note("changeSampleRate", rate); }
    void changeBlockSize(std::int32_t frames) override { note("changeBlockSize", frames); }
    void onSuspend() override { note("onSuspend"); }
    void onResume() override { note("onResume"); }
    std::int32_t acceptEvents(EventBlock* block) override {
        return note("acceptEvents", (void*)block), 13;
    }
    bool isParameterAutomatable(std::int32_t i) override {
        return note("isParameterAutomatable", i), true;
    }
    bool parameterFromText(std::int32_t i, char* t) override {
        return note("parameterFromText", i, t), true;
    }
    std::int32_t getProgramCategoryCount() override { return note("getProgramCategoryCount"), 14; }
    bool programNameAt(std::int32_t c, std::int32_t i, char* b) override {
        return note("programNameAt", c, i, (void*)b), true;
    }
    bool copyCurrentProgramTo(std::int32_t i) override {
        return note("copyCurrentProgramTo", i), true;
    }
    void onInputPinChanged(std::int32_t i, bool c) override { note("onInputPinChanged", i, c); }
    void onOutputPinChanged(std::int32_t i, bool c) override { note("onOutputPinChanged", i, c); }
    bool describeInputPin(std::int32_t i, PinInfo* p) override {
        return note("describeInputPin", i, (void*)p), true;
    }
    bool describeOutputPin(std::int32_t i, PinInfo* p) override {
        return note("describeOutputPin", i, (void*)p), true;
    }
    std::int32_t getPluginKind() override { return note("getPluginKind"), 15; }
    std::int32_t getRenderPosition() override { return note("getRenderPosition"), 16; }
    // The address of the member, so a test can compare it with what the dispatcher passes on.
    float* getRenderBuffer() override { return note("getRenderBuffer"), &renderBuffer; }
    bool onOfflineNotice(void* p, std::int32_t v, bool f) override {
        return note("onOfflineNotice", p, v, f), true;
    }
    bool onOfflinePrepare(void* p, std::int32_t v) override {
        return note("onOfflinePrepare", p, v), true;
    }
    bool onOfflineRun(void* p, std::int32_t v) override { return note("onOfflineRun", p, v), true; }
    bool processVariableBlock(void* p) override { return note("processVariableBlock", p), true; }
    bool setSpeakerLayout(void* in, void* out) override {
        return note("setSpeakerLayout", in, out), true;
    }
    void changeBlockSizeAndRate(std::int32_t f, float r) override {
        note("changeBlockSizeAndRate", f, r);
    }
    bool setBypassed(bool on) override { return note("setBypassed", on), true; }
    bool effectNameText(char* b) override { return note("effectNameText", (void*)b), true; }
    bool errorMessageText(char* b) override { return note("errorMessageText", (void*)b), true; }
    bool vendorNameText(char* b) override { return note("vendorNameText", (void*)b), true; }
    bool productNameText(char* b) override { return note("productNameText", (void*)b), true; }
    std::int32_t vendorVersionNumber() override { return note("vendorVersionNumber"), 17; }
    std::intptr_t vendorCall(std::int32_t i, std::intptr_t v, void* p, float o) override {
        return note("vendorCall", i, v, p, o), 18;
    }
    // Logs the queried text and answers -1 for every query.
    std::int32_t answerCapability(char* t) override { return note("answerCapability", t), -1; }
    std::int32_t getTailLength() override { return note("getTailLength"), 19; }
    std::int32_t onHostIdle() override { return note("onHostIdle"), 20; }
    std::intptr_t getIconHandle() override { return note("getIconHandle"), 21; }
    bool setViewOrigin(std::int32_t x, std::int32_t y) override {
        return note("setViewOrigin", x, y), true;
    }
    bool describeParameter(std::int32_t i, void* p) override {
        return note("describeParameter", i, p), true;
    }
    bool wantsKeyEvents() override { return note("wantsKeyEvents"), true; }
    std::int32_t getInterfaceLevel() override { return note("getInterfaceLevel"), 22; }
    std::int32_t getMidiPatchName(std::int32_t i, void* p) override {
        return note("getMidiPatchName", i, p), 23;
    }
    std::int32_t getCurrentMidiPatch(std::int32_t i, void* p) override {
        return note("getCurrentMidiPatch", i, p), 24;
    }
    std::int32_t getMidiPatchCategory(std::int32_t i, void* p) override {
        return note("getMidiPatchCategory", i, p), 25;
    }
    bool midiPatchesChanged(std::int32_t i) override { return note("midiPatchesChanged", i), true; }
    bool getMidiNoteName(std::int32_t i, void* p) override {
        return note("getMidiNoteName", i, p), true;
    }
    bool beginProgramLoad() override { return note("beginProgramLoad"), true; }
    bool endProgramLoad() override { return note("endProgramLoad"), true; }

    // Set by tests to choose getMeterLevel's answer.
    float meterLevel{0.0f};
    // Storage only; its address is the point of getRenderBuffer.
    float renderBuffer{0.0f};
};
