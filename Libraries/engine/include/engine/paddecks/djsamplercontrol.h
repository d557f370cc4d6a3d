#pragma once
// The clip deck, the node "Sampler" under its deck container
// ("/Engine/Deck<n>/Sampler"): a pad deck whose sound-engine instance runs the
// clip patch (a DJSampler with sixteen DJStretcher pad players and four
// DJDualFilter buses), its sixteen clip pads (SamplerPadControl, "Pad1" to
// "Pad16", four rows of four; bus b is column b), the deck's own properties,
// and the sampler's deck-level parameters bound to properties of the node.
//
// "GlobalPlay" toggles the deck: a stop remembers the playing loop pads, a
// start brings back those; "Row<r>Play" launches or stops a row; the buses
// solo, mute and stop their column; "Bus<b>Meter" shows the buses' peaks.
//
// Threads: built, changed and taken down on the idle (main) thread. The play,
// stop, row, bus and clear controls may be written by mapping threads; their
// observers are told on the idle thread. The instance renders on the audio
// thread and is reached from here only through parameters and data.

#include "engine/paddecks/paddeck.h"
#include "engine/sync/speedslidercontrol.h"

#include "library/track/itrackdatafactory.h"

#include "state/bindings/zqparamwrapper.h"

#include "ulvo/refcounted.h"

#include <QPointer>

#include <array>
#include <atomic>
#include <string>

class DeckTypeChecker;
class SamplerPadControl;
class VantorTimer;

class DJSamplerControl : public PadDeck, public ZqParamWrapper
{
public:
    static constexpr int kPads = 16;
    static constexpr int kRows = 4;
    static constexpr int kBuses = 4;
    // The patch text with its terminating zero byte.
    static constexpr long kPatchTextSize = 1035;
    static const char kPatchText[kPatchTextSize];
    static constexpr double kStandardTempo = 120.0;
    // Sampler addresses the deck uses (a base plus the pad, bus or row).
    static constexpr int kGlobalPlay = 0;
    static constexpr int kPlay = 27;
    static constexpr int kLoop = 91;
    static constexpr int kPadStopData = 348;
    static constexpr int kBusPeakData = 444;
    static constexpr int kRowLaunchData = 448;

    // `parent` is the deck container, which adds the deck to its children;
    // the deck and its pads follow `preferences` (the lock, the tempo limits,
    // the clips' stretching); the patch's parts come from `factory` (the
    // built-in one when null); the pads take their clips' track data from
    // `trackDataFactory` (none when null).
    DJSamplerControl(unsigned index, VantorTimer* timer, LocationControl* locations, ulvo::INode* parent, StateMap* map,
        const EnginePreferences& preferences, ulvo::refptr<SpeedSliderControl> speedSlider,
        const ZqPartFactory* factory = nullptr, ulvo::refptr<ITrackDataFactory> trackDataFactory = {});
    ~DJSamplerControl() override;

    // The clip pads, index 0 to 15.
    const std::array<ulvo::refptr<SamplerPadControl>, kPads>& pads() const noexcept { return m_pads; }
    // Part 0 of the patch, the DJSampler; null when the patch was not built.
    qkDSP* sampler() const noexcept { return m_sampler; }

    // True when no pad but `pad` (0 to 15; -1 excepts none) holds a clip.
    bool isEmptyDeck(int pad) const;
    // The deck plays while the sampler does, unless a stop-all is pending.
    bool isPlaying() const override;
    // The deck answers for itself whether it holds something.
    bool somethingLoaded() const override { return true; }
    // The selected key (0 for none); `chord` gets its chord and `ratio` 1.0.
    int getKeyInfo(int& chord, double& ratio) const;
    // "BaseTempo" in BPM.
    double baseTempo() const;
    bool stopPending() const noexcept { return m_stopPending.load(std::memory_order_acquire); }
    // Playback started or stopped: mastership, the instance's master phase
    // and which speed sliders may be edited follow.
    void updateSyncState(bool playing);
    // Copies the pad at node path `source` onto `destination`; with
    // `replace` the two swap, or the source is emptied when the destination was.
    void copyPad(const QString& source, const QString& destination, bool replace);

    // Showing the deck: the speed slider takes the base tempo, "Sync" is
    // editable and sync follows; hiding it undoes both.
    bool activeStateChanged(bool active) override;
    void stateChanged(Property* property) override;
    // The deck's idle work: the load countdown, the pads, meters, row states,
    // the playing edge and the deck-type edge.
    void idle() override;
    // Hiding the deck (the filter rule of Deck) keeps the clip set: the clips
    // and their settings are the user's work. "ClearDeck" resets it.
    void setToDefaultIfPossible(bool includeStrings) override;

private:
    void registerDeckProperties(StateMap* map);
    void buildPatch();
    void wrapSamplerParameters(StateMap* map);
    void handleChange(Property* property);
    void requestMaster();
    void togglePlay();
    void globalStop();
    void baseTempoChanged();
    void soloOrMuteChanged(int bus, bool solo);
    void preparePad(int pad);
    void loadSet(Property* property);
    void clearDeck();
    void updateFileName(const QString& name);
    void onLanePlayChange(int row);
    void stopAll();
    void turnOffLanePlayStateIfNeeded();
    void clearAllWasPlaying();
    float padParameter(int base, int pad) const;
    void setPadParameter(int base, int pad, float value);
    bool clipType() const;
    bool busExclusive() const;
    ulvo::refptr<Property> padProperty(const QString& padPath, const char* name) const;
    // Whether `path` names a pad node of a clip deck.
    bool isClipPadPath(const QString& path) const;

    const ulvo::weakptr<SpeedSliderControl> m_speedSlider;
    const ulvo::refptr<LocationControl> m_locations;
    QPointer<VantorTimer> m_timer;
    const ulvo::refptr<DeckTypeChecker> m_deckType;
    float m_tempoMin = 30.0f;
    float m_tempoMax = 250.0f;
    int m_numberOfDecks = 4;
    std::array<ulvo::refptr<SamplerPadControl>, kPads> m_pads;
    qkDSP* m_sampler = nullptr;

    ulvo::refptr<Property> m_globalPlay;
    ulvo::refptr<Property> m_globalStop;
    ulvo::refptr<Property> m_globalPlayState;
    ulvo::refptr<Property> m_clearDeck;
    ulvo::refptr<Property> m_loadAll;
    ulvo::refptr<Property> m_saveAll;
    ulvo::refptr<Property> m_exportSet;
    ulvo::refptr<Property> m_fileName;
    std::array<ulvo::refptr<Property>, kPads> m_preparePlay;
    std::array<ulvo::refptr<Property>, kRows> m_rowPlay;
    std::array<ulvo::refptr<Property>, kRows> m_rowPlayState;
    std::array<ulvo::refptr<Property>, kBuses> m_busMeter;
    std::array<ulvo::refptr<Property>, kBuses> m_busSolo;
    std::array<ulvo::refptr<Property>, kBuses> m_busMute;
    std::array<ulvo::refptr<Property>, kBuses> m_busStop;
    ulvo::refptr<Property> m_setName;
    ulvo::refptr<Property> m_copySource;
    ulvo::refptr<Property> m_copyDestination;
    ulvo::refptr<Property> m_replace;
    ulvo::refptr<Property> m_copy;
    ulvo::refptr<Property> m_requestMaster;
    ulvo::refptr<Property> m_baseTempo;
    ulvo::refptr<Property> m_keyProperty;
    ulvo::refptr<Property> m_syncAction;
    // Wrapped sampler parameters the deck tells apart.
    ulvo::refptr<Property> m_busExclusive;
    std::array<ulvo::refptr<Property>, kBuses> m_busLevel;
    std::array<ulvo::refptr<Property>, kBuses> m_busCutoff;
    std::array<ulvo::refptr<Property>, kBuses> m_busReso;
    std::array<ulvo::refptr<Property>, kBuses> m_busOrder;
    ulvo::refptr<Property> m_dualFilterPoles;

    // Behaviour flags (idle thread, or the writer's thread for the deck's own controls).
    bool m_playingFlag = false;
    // Read by isPlaying, which the instance asks on the audio thread.
    std::atomic<bool> m_stopPending { false };
    bool m_rowResetGuard = false;
    bool m_soloMuteGuard = false;
    bool m_clipTypeFlag = false;
    bool m_globalPlayStateCopy = false;
    bool m_lockPlayingDeckFlag = false;
    bool m_emptyingLoadAll = false;
};
