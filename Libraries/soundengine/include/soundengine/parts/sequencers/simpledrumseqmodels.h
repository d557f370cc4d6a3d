#pragma once
// What a pattern editor reads of a step sequencer: the current pattern as
// lanes of events (AbstractPatternDataModel) and the bank of patterns with
// its selection (AbstractMultiPatternModel), and the simple drum
// sequencer's two models on them. The models are editor-side objects: they
// read the part's editor copy under its edit mutex and what playback
// publishes (current pattern, chain, last played steps) through atomics,
// so they never see a half-written pattern.

#include <cstdint>
#include <utility>
#include <vector>

class SimpleDrumSequencer;

struct PatternEvent {
    float start = 0.0f; // beats from the pattern start
    float length = 0.0f; // beats
    std::int32_t flags = 0; // bit 0: the step is on
    std::vector<float> attributes;
};

struct PatternLane {
    float scale = 1.0f;
    float stepLength = 0.25f;
    std::int32_t spare[3] = { 0, 0, 0 };
    std::int32_t enabled = 0;
};

struct PatternActiveEvents {
    std::int32_t count = 0;
    std::vector<std::int32_t> events;
};

using RedrawCallback = void (*)(void*, bool);

class AbstractPatternDataModel
{
public:
    virtual ~AbstractPatternDataModel() = default;
    virtual void addRedrawCallback(RedrawCallback fn, void* userData) = 0;
    virtual void removeRedrawCallback(RedrawCallback fn, void* userData) = 0;
    virtual void setPatternChanged() = 0;
    virtual void setCurEventChanged() = 0;
    virtual int getNumLanes() = 0;
    virtual PatternLane getLane(int lane) = 0;
    virtual int getNumLaneEvents(int lane) = 0;
    virtual int getAttributeIndex(int attribute) = 0;
    virtual PatternEvent getEvent(int lane, int index) = 0;
    virtual PatternEvent getCurrentEvent(int lane) = 0;
    virtual PatternActiveEvents getActiveEvents(int lane) = 0;
    virtual int getPatternIndex() = 0;
    virtual bool changeEventAttribute(int lane, int step, int attribute, float value) = 0;
    virtual bool changeEventFlag(int lane, int step, int flag, bool on) = 0;
};

class AbstractMultiPatternModel
{
public:
    virtual ~AbstractMultiPatternModel() = default;
    virtual void addRedrawCallback(RedrawCallback fn, void* userData) = 0;
    virtual void removeRedrawCallback(RedrawCallback fn, void* userData) = 0;
    virtual void setCurrentPatternChanged() = 0;
    virtual void setSelectedPatternsChanged() = 0;
    virtual const int* getSelectedPatterns(int& count) = 0;
    virtual int getCurrentPattern() = 0;
    virtual const char* getPatternName(int pattern) = 0;
    virtual void selectPattern(int pattern, int modifiers) = 0;
    virtual void copyPattern(int pattern) = 0;
    virtual void pastePattern(int pattern) = 0;
    virtual void clearPattern(int pattern) = 0;
};

class SimpleDrumSeqPatternModel : public AbstractPatternDataModel
{
public:
    static constexpr int kLanes = 10;
    static constexpr int kSteps = 16;

    explicit SimpleDrumSeqPatternModel(SimpleDrumSequencer& part);

    void addRedrawCallback(RedrawCallback fn, void* userData) override;
    void removeRedrawCallback(RedrawCallback fn, void* userData) override;
    void setPatternChanged() override { m_patternDirty = true; }
    void setCurEventChanged() override { m_curEventDirty = true; }
    int getNumLanes() override;
    PatternLane getLane(int lane) override;
    int getNumLaneEvents(int lane) override;
    int getAttributeIndex(int) override { return -1; }
    PatternEvent getEvent(int lane, int index) override;
    PatternEvent getCurrentEvent(int lane) override;
    PatternActiveEvents getActiveEvents(int) override { return {}; }
    int getPatternIndex() override;
    bool changeEventAttribute(int lane, int step, int attribute, float value) override;
    bool changeEventFlag(int lane, int step, int flag, bool on) override;

private:
    void recalc();
    void recalcCurEvent();

    SimpleDrumSequencer& m_part;
    std::vector<std::pair<RedrawCallback, void*>> m_redrawCallbacks;
    bool m_patternDirty = true;
    bool m_curEventDirty = true;
    int m_eventsPerLane = kSteps;
    PatternEvent m_events[kLanes][kSteps];
    PatternEvent m_current[kLanes];
    PatternLane m_lanes[kLanes];
};

class SimpleDrumSeqMultiPatternModel : public AbstractMultiPatternModel
{
public:
    explicit SimpleDrumSeqMultiPatternModel(SimpleDrumSequencer& part);

    void addRedrawCallback(RedrawCallback fn, void* userData) override;
    void removeRedrawCallback(RedrawCallback fn, void* userData) override;
    void setCurrentPatternChanged() override;
    void setSelectedPatternsChanged() override;
    const int* getSelectedPatterns(int& count) override;
    int getCurrentPattern() override;
    const char* getPatternName(int pattern) override;
    void selectPattern(int pattern, int modifiers) override;
    void copyPattern(int pattern) override;
    void pastePattern(int pattern) override;
    void clearPattern(int pattern) override;

private:
    void callBack(bool selection);

    SimpleDrumSequencer& m_part;
    std::vector<std::pair<RedrawCallback, void*>> m_redrawCallbacks;
    char m_nameBuffer[16] = {};
    int m_selected[16] = {};
    int m_current = 0;
};
