#pragma once
// A deck for the transport machine that records what the machine does to it.
// Operations are recorded as "name(arguments)" in call order; the queries the
// guards and behaviours make are recorded apart. The answers to the queries
// are plain fields. A hook runs after each recorded operation (to throw, to
// fire again, or to look at the machine while a behaviour runs).

#include "engine/transport/playcuecontrolfsmaccess.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace transporttest
{

class RecordingFSMAccess : public PlayCueControlFSMAccess
{
public:
    using Calls = std::vector<std::string>;

    int index = 0;
    bool loading = false;
    bool scratching = false;
    bool cueAfterAnalysis = false;
    bool quickCueWhilePlaying = false;

    Calls calls;
    mutable Calls queries;
    std::function<void(const std::string&)> afterCall;

    void clear()
    {
        calls.clear();
        queries.clear();
    }

    int deckIndex() const override { return index; }

    void startPlayback(bool started) override { record("startPlayback", started); }
    void startPlaybackAndSwitchToTempoSync(bool started) override
    {
        record("startPlaybackAndSwitchToTempoSync", started);
    }
    void stopPlayback(bool immediately) override { record("stopPlayback", immediately); }
    void jumpToBeginning() override { record("jumpToBeginning()"); }
    void jumpToCuePosition(bool stutter) override { record("jumpToCuePosition", stutter); }
    void jumpToCuePositionAndUpdateSync() override { record("jumpToCuePositionAndUpdateSync()"); }
    void jumpToCuePositionAndPause() override { record("jumpToCuePositionAndPause()"); }
    void jumpToCuePositionAndPlay() override { record("jumpToCuePositionAndPlay()"); }
    void jumpToQuickCuePositionAndPause(int i, double position) override
    {
        record("jumpToQuickCuePositionAndPause", i, position);
    }
    void jumpToQuickCuePosition(int i, double position) override { record("jumpToQuickCuePosition", i, position); }
    void quickCueUp(int i, double position) override { record("quickCueUp", i, position); }
    void cuePositionFromCurrentPosition() override { record("cuePositionFromCurrentPosition()"); }
    void setAllButtonsEnabled(bool enabled) override { record("setAllButtonsEnabled", enabled); }
    void disableAllLEDs() override { record("disableAllLEDs()"); }
    void setPlayStutterLEDEnabled(bool enabled) override { record("setPlayStutterLEDEnabled", enabled); }
    void setPauseLEDEnabled(bool enabled) override { record("setPauseLEDEnabled", enabled); }
    void setPlayingLEDsEnabled(bool enabled) override { record("setPlayingLEDsEnabled", enabled); }
    void setCueLEDEnabled(bool enabled) override { record("setCueLEDEnabled", enabled); }
    void setCueLEDFlashing(bool flashing) override { record("setCueLEDFlashing", flashing); }
    void requestAutoMasterIfApplicable() override { record("requestAutoMasterIfApplicable()"); }
    void onQuickCuePressed(int i, double position) override { record("onQuickCuePressed", i, position); }
    void onQuickCueReleased(int i, double position) override { record("onQuickCueReleased", i, position); }

    bool shallJumpToCuePositionAfterAnalysis() const override
    {
        queries.emplace_back("shallJumpToCuePositionAfterAnalysis()");
        return cueAfterAnalysis;
    }
    bool isPlaying() const override
    {
        queries.emplace_back("isPlaying()");
        return false;
    }
    bool isLoading() const override
    {
        queries.emplace_back("isLoading()");
        return loading;
    }
    bool isScratching() override
    {
        queries.emplace_back("isScratching()");
        return scratching;
    }
    bool isQuickCueWhilePlaying() const override
    {
        queries.emplace_back("isQuickCueWhilePlaying()");
        return quickCueWhilePlaying;
    }

private:
    void record(const std::string& call)
    {
        calls.push_back(call);
        if (afterCall)
            afterCall(call);
    }
    void record(const char* name, bool value) { record(std::string(name) + (value ? "(true)" : "(false)")); }
    void record(const char* name, int i, double position)
    {
        char text[96];
        std::snprintf(text, sizeof text, "%s(%d, %g)", name, i, position);
        record(std::string(text));
    }
};

} // namespace transporttest
