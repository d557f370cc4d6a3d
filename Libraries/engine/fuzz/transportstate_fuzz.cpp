// libFuzzer target: the text of a deck's transport state, read as a deck
// double reads it. A text is accepted only if it is exactly what writing that
// state gives; whatever the text, the target deck is either restored to that
// state or left as it was, and nothing else happens.

#include "engine/transport/playpausecuestuttermachinearchive.h"
#include "engine/transport/playpausecuestuttermachineholder.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace
{

class QuietDeck final : public PlayCueControlFSMAccess
{
public:
    int deckIndex() const override { return 0; }
    void startPlayback(bool) override { }
    void startPlaybackAndSwitchToTempoSync(bool) override { }
    void stopPlayback(bool) override { }
    void jumpToBeginning() override { }
    void jumpToCuePosition(bool) override { }
    void jumpToCuePositionAndUpdateSync() override { }
    void jumpToCuePositionAndPause() override { }
    void jumpToCuePositionAndPlay() override { }
    void jumpToQuickCuePositionAndPause(int, double) override { }
    void jumpToQuickCuePosition(int, double) override { }
    void quickCueUp(int, double) override { }
    void cuePositionFromCurrentPosition() override { }
    void setAllButtonsEnabled(bool) override { }
    void disableAllLEDs() override { }
    void setPlayStutterLEDEnabled(bool) override { }
    void setPauseLEDEnabled(bool) override { }
    void setPlayingLEDsEnabled(bool) override { }
    void setCueLEDEnabled(bool) override { }
    void setCueLEDFlashing(bool) override { }
    void requestAutoMasterIfApplicable() override { }
    bool shallJumpToCuePositionAfterAnalysis() const override { return false; }
    bool isPlaying() const override { return false; }
    bool isLoading() const override { return false; }
    void onQuickCuePressed(int, double) override { }
    void onQuickCueReleased(int, double) override { }
    bool isScratching() override { return false; }
    bool isQuickCueWhilePlaying() const override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace PlayPauseCueStutterMachine;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ArchiveReading reading = readArchive(text);
    if (reading && writeArchive(*reading.state, false) != text)
        __builtin_trap();

    static QuietDeck deck;
    static MachineHolder holder(deck);
    const StateId before = holder.currentState();
    const bool restored = holder.deserialize(text);
    if (restored != static_cast<bool>(reading))
        __builtin_trap();
    if (holder.currentState() != (restored ? *reading.state : before))
        __builtin_trap();
    return 0;
}
