#pragma once
// One clip pad of the clip deck, the node "Pad<n>" under the deck's "Sampler"
// node. Pad p (0 to 15) plays one clip on the DJStretcher that the deck's
// DJSampler part keeps for it, reached through the sampler's per-pad
// parameters and data ids (a base plus p). Row r is pads 4r to 4r + 3; the
// pad's bus is its column, p mod 4.
//
// The pad registers its own properties when made; setDSP binds the sampler's
// per-pad parameters and clip paths once the deck's patch exists. Until then
// every change is ignored.
//
// Threads: made, bound and changed on the idle thread; a handler runs on the
// thread that changed the property, nested where it changes another property
// of the pad. The pad takes no locks; its engine calls go straight to the
// sampler part, which takes them over in its own processing.

#include "state/bindings/zqparamwrapper.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <cstdint>

class DeckTypeChecker;
class DJSamplerControl;
class EnginePreferences;
class ITrackData;
class ITrackDataFactory;
class LocationControl;
class VantorTimer;
class ZqVantorInstance;

class SamplerPadControl : public RefcountedStateNode, public ZqParamWrapper
{
public:
    static constexpr int kPads = 16;
    static constexpr int kColumns = 4;
    // The DJSampler's per-pad addresses: a base plus the pad index.
    static constexpr int kGlobalPlay = 0;
    static constexpr int kPlay = 27;
    static constexpr int kLevelParameter = 43;
    static constexpr int kSilent = 59;
    static constexpr int kPitchParameter = 75;
    static constexpr int kLoopParameter = 91;
    static constexpr int kTempoSync = 107;
    static constexpr int kBeatAlignParameter = 123;
    static constexpr int kOneshotQuantParameter = 139;
    static constexpr int kVeloSensParameter = 155;
    static constexpr int kStartMode = 171;
    static constexpr int kStopMode = 187;
    static constexpr int kAlgo = 203;
    static constexpr int kTempo = 219;
    static constexpr int kBarLengthParameter = 235;
    static constexpr int kLengthParameter = 251;
    static constexpr int kRunning = 267;
    static constexpr int kPlayPos = 283;
    static constexpr int kSamplePathData = 300;
    static constexpr int kNewSamplePathData = 316;
    static constexpr int kRetriggerData = 332;
    static constexpr int kPendingData = 364;
    static constexpr int kLoadedData = 380;
    static constexpr int kCanLoopData = 396;
    static constexpr int kLoadedPathData = 412;
    static constexpr int kDropStartData = 428;
    // A bar in the normalised "BarLength" (0 to 64 bars).
    static constexpr float kOneBar = 0.015625f;
    // Tempo limits used when the preferences do not name them.
    static constexpr float kFallbackTempoMin = 30.0f;
    static constexpr float kFallbackTempoMax = 250.0f;
    static constexpr const char* kAutoTestFolder = "/VantorClipDeckAutoTest";

    static constexpr const char* kEject = "Eject";
    static constexpr const char* kSamplePath = "SamplePath";
    static constexpr const char* kNewSamplePath = "NewSamplePath";
    static constexpr const char* kSamplePathFull = "SamplePathFull";
    static constexpr const char* kLoop = "Loop";
    static constexpr const char* kOneshotTriggerMode = "OneshotTriggerMode";
    static constexpr const char* kLoopTriggerMode = "LoopTriggerMode";
    static constexpr const char* kTimeStretchAlgorithm = "TimeStretchAlgorithm";
    static constexpr const char* kKeylock = "Keylock";
    static constexpr const char* kLevel = "Level";
    static constexpr const char* kPitch = "Pitch";
    static constexpr const char* kName = "Name";
    static constexpr const char* kPadColor = "PadColor";
    static constexpr const char* kBarLength = "BarLength";
    static constexpr const char* kLength = "Length";
    static constexpr const char* kOriginalTempo = "OriginalTempo";
    static constexpr const char* kBeatAlign = "BeatAlign";
    static constexpr const char* kOneShotQuant = "OneshotQuantize";
    static constexpr const char* kVeloSens = "VelocitySensitive";
    // The initial "Name".
    static const QString kEmptyPadTitle;
    // The colour of a pad without one of its own (the initial "PadColor").
    static const QColor kInitPadColor;

    // Two tempos (BPM) count as one when they differ by less than 2^-23 or
    // by at most 1e-5 of the larger.
    static bool sameTempo(double a, double b) noexcept;
    // The "Algo" value of a stretch algorithm index with tempo sync and keylock on.
    static float algorithmValue(int algorithmIndex) noexcept;
    // The "Name" of a clip file: its file name without its last suffix and one trailing dot.
    static QString nameOfClip(const QString& path);

    // `parent` is the clip deck's node (the deck adds the pad to its
    // children); the pad follows the tempo limits and the stretching of
    // `preferences`.
    SamplerPadControl(int padIndex, int deckIndex, ulvo::refptr<ITrackDataFactory> trackDataFactory,
        RefcountedStateNode* parent, DJSamplerControl* clipDeck, StateMap* map, const EnginePreferences& preferences,
        VantorTimer* timer, ulvo::refptr<LocationControl> locations);
    ~SamplerPadControl() override;
    SamplerPadControl(const SamplerPadControl&) = delete;
    SamplerPadControl& operator=(const SamplerPadControl&) = delete;

    int padIndex() const noexcept { return m_padIndex; }
    int deckIndex() const noexcept { return m_deckIndex; }
    qkDSP* sampler() const noexcept { return m_sampler; }
    const QString& importedAudioFolder() const noexcept { return m_importedAudioFolder; }

    // Idle thread, once the deck's patch exists: binds the pad to the
    // sampler part (not owned; null leaves the pad unbound).
    void setDSP(qkDSP* sampler) override;
    // Keeps the deck's instance alive as long as the pad (null drops it).
    void setEngineReference(ZqVantorInstance* instance);

    void stateChanged(Property* property) override;
    // Tempo, bar length and length from the sampler; the rest to the bridge.
    void notify(qkDSP* dsp, int code, int index, float value, const void* data, int size) override;
    // The clip deck's idle pass: the blink rule, and the end of the first tick.
    void idle();
    // "PlayState" and its flashing follow the pad's pending and sounding state.
    void updatePadBlinkState();
    // Empties the pad: its properties to their defaults, stopped, no clip, no colour.
    void setToDefaultIfPossible(bool includeStrings) override;
    void clearPad() { setToDefaultIfPossible(true); }
    // Starts (at velocity / 127) or stops the pad; an exclusive start cancels
    // the pending starts of the pads of its column in the other rows.
    void setPadPlaying(bool play, int velocity);
    void setStartStopModes(bool loop, int mode);
    void setStretchModes(bool tempoSync, int algorithmIndex, bool keylock);
    // A pad without a colour takes its column's colour of the scheme.
    void setDefaultColorFromScheme();
    // Takes the clip's track data (dropped for an empty path); off the main
    // thread the call moves to the idle thread.
    void updateTrackData(const QString& path);
    // Puts a test clip of "~/VantorClipDeckAutoTest" into "NewSamplePath".
    void loadSomething();
    void mute(bool muted);
    bool somethingLoaded() const noexcept { return m_somethingLoaded; }
    void setSomethingLoaded(bool loaded) noexcept { m_somethingLoaded = loaded; }
    bool padWasPlaying() const noexcept { return m_padWasPlaying; }
    // A pad without a clip never counts as was-playing.
    void setPadWasPlaying(bool wasPlaying) noexcept { m_padWasPlaying = wasPlaying && m_somethingLoaded; }
    bool loopAvailable() const noexcept { return m_loopAvailable; }
    const ulvo::refptr<ITrackData>& trackData() const noexcept { return m_trackData; }

private:
    void registerOwnProperties();
    ulvo::refptr<DJSamplerControl> clipDeck() const;
    bool isClipDeck() const;
    // The handler of a change, after the bridge.
    void handleChange(Property* property);
    void loopChanged();
    void keylockChanged();
    void loopTriggerModeChanged();
    void oneshotTriggerModeChanged();
    void playChanged();
    void originalTempoChanged();
    void barLengthChanged();
    void newSamplePathChanged();
    // The two phases of a "SamplePath" change; the first answers whether the call ends.
    bool samplePathChangedBeforeEngine();
    void samplePathChangedAfterEngine();
    // Data `id` of the sampler as one byte; -1 when absent or not one byte.
    int dataByte(int id, bool exactlyOne) const;
    float parameter(int base) const;
    void setParameter(int base, float value);
    void sendData(int base, const void* data, long size);
    void requestMaster();
    bool globalPlay() const;
    void refreshPitchEditable();

    const int m_padIndex;
    const int m_deckIndex;
    qkDSP* m_sampler = nullptr;
    ulvo::weakptr<DJSamplerControl> m_clipDeck;
    const ulvo::refptr<LocationControl> m_locations;
    const ulvo::refptr<ITrackDataFactory> m_trackDataFactory;
    ulvo::refptr<ITrackData> m_trackData;
    ulvo::refptr<DeckTypeChecker> m_deckType;
    ulvo::refptr<ZqVantorInstance> m_instance;
    QPointer<VantorTimer> m_timer;
    QString m_importedAudioFolder;
    float m_tempoMin = kFallbackTempoMin;
    float m_tempoMax = kFallbackTempoMax;

    // Behaviour state.
    int m_startStopMode = 0;
    int m_oneshotTriggerIndex = 0;
    int m_loopTriggerIndex = 0;
    bool m_padWasPlaying = false;
    bool m_somethingLoaded = false;
    bool m_reloadSuppress = false;
    bool m_busExclusive = false;
    bool m_loopFlag = false;
    bool m_keylock = false;
    int m_defaultLoopStretch = 2;
    bool m_loopAvailable = true;
    int m_algorithmIndex = 1;
    bool m_firstIdle = true;
    std::int32_t m_retriggerVelocity = 0;

    // Own properties, in registration order.
    ulvo::refptr<Property> m_play;
    ulvo::refptr<Property> m_preparePlay;
    ulvo::refptr<Property> m_playState;
    ulvo::refptr<Property> m_stop;
    ulvo::refptr<Property> m_eject;
    ulvo::refptr<Property> m_loadSomething;
    ulvo::refptr<Property> m_doubleOriginalTempo;
    ulvo::refptr<Property> m_halveOriginalTempo;
    ulvo::refptr<Property> m_barLength;
    ulvo::refptr<Property> m_length;
    ulvo::refptr<Property> m_samplePathFull;
    ulvo::refptr<Property> m_filled;
    ulvo::refptr<Property> m_rejectedContentFlash;
    ulvo::refptr<Property> m_defaultLoopStretchMethod;
    ulvo::refptr<Property> m_requestMaster;
    // Registered or bound by setDSP (bound ones empty when the sampler does not describe them).
    ulvo::refptr<Property> m_samplePath;
    ulvo::refptr<Property> m_newSamplePath;
    ulvo::refptr<Property> m_veloSens;
    ulvo::refptr<Property> m_loop;
    ulvo::refptr<Property> m_oneshotTriggerMode;
    ulvo::refptr<Property> m_loopTriggerMode;
    ulvo::refptr<Property> m_timeStretchAlgorithm;
    ulvo::refptr<Property> m_keylockProperty;
    ulvo::refptr<Property> m_level;
    ulvo::refptr<Property> m_pitch;
    ulvo::refptr<Property> m_playPosition;
    ulvo::refptr<Property> m_beatAlign;
    ulvo::refptr<Property> m_oneshotQuantize;
    ulvo::refptr<Property> m_name;
    ulvo::refptr<Property> m_padColor;
    ulvo::refptr<Property> m_deckBusExclusive;
    ulvo::refptr<Property> m_originalTempo;
    ulvo::refptr<Property> m_deckBaseTempo;
};
