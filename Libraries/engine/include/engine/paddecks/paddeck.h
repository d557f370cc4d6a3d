#pragma once
// A pad deck, the clip deck ("Sampler") or the drum deck ("ZIR") of a deck
// container: a Deck with the play, play-state, clear and load properties the
// container drives, a sound-engine instance that is the deck's mixer source,
// and the deck's sync control for its type.
//
// The deck's set save, restore and export (DJPadDeckSaveAndRestore) answer
// its set properties: "SaveAll" saves the set under a name or path (a new
// "UniqueStateID", a pulse of "SaveToLibrarian" on success), "LoadAll"
// restores the deck from a set state file (emptied as it is taken; a path
// that names no regular readable set of the deck's kind flashes the
// container's "RejectedContentFlash" and keeps the set the deck had), and the
// export property writes a set package (a new "UniqueStateID"). "Play"
// toggles the play state while a set is loaded; "ClearDeck" stops the deck and
// forgets its set. While the deck plays under the "LockPlayingDeck"
// preference, "LoadAll" (keeping its text) and "ClearDeck" are held back; a
// load or clear of the manual key master deck hands key mastership back to
// "Auto". Changes that only present a value are ignored. An inactive deck
// refuses them all (its filter) and stops as it is left.

#include "engine/deck/deck.h"
#include "engine/paddecks/djpaddecksaveandrestore.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/preferences/enginepreferences.h"

#include "ulvo/refcounted.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <string>

class DeckSyncControl;
class LocationControl;
class SpeedSliderControl;
class ZqPartFactory;

class PadDeck : public Deck, public DJPadDeckSaveAndRestore, public ZqVantorInstanceCallback
{
public:
    // Risers take instances 4 and 5; each deck's two pad decks follow.
    static constexpr int kFirstPadDeckInstance = 6;

    // What sets the two kinds of pad deck apart in their set files.
    struct SetKind {
        int padCount;
        const char* stateFileExtension; // ".jdrumset"
        const char* packageExtension; // ".drumset"
        const char* setsLocation; // the location of the sets folder, "DrumDecksPath"
        const char* deckKind; // "DrumDeck"
        const char* fileNameProperty; // "ZIRFilename"
        const char* exportProperty; // "ExportDrumDeck"
        const char* exportFailure; // "Unable to export drum set"
    };
    static const SetKind kDrumSets;
    static const SetKind kClipSets;

    // The leaf names of a pad deck's play trigger, play state and stop
    // trigger (null for a deck without one).
    struct PlayNames {
        const char* play;
        const char* playState;
        const char* stop;
        // The texts (off, on) of the play trigger and state, of the stop
        // trigger and of "ClearDeck".
        const char* playOff = "Off";
        const char* playOn = "On";
        const char* stopOff = "Stop";
        const char* stopOn = "Stop";
        const char* clearOff = "Off";
        const char* clearOn = "On";
    };

    // The node `name` under the container `parent` of deck `index`; the
    // container adds it to its children. The deck and its kind follow
    // `preferences`. The instance makes its parts with `factory` (the
    // built-in one when null).
    PadDeck(ulvo::INode* parent, const std::string& name, StateMap* map, const EnginePreferences& preferences,
        unsigned index, int instanceNumber, LocationControl* locations, ulvo::refptr<SpeedSliderControl> speedSlider,
        PlayNames names, const SetKind& sets, const ZqPartFactory* factory = nullptr);
    ~PadDeck() override;

    unsigned index() const noexcept { return m_index; }
    // The deck's sound-engine instance (its mixer source and syncable).
    ZqVantorInstance* zqInstance() const noexcept { return m_instance.get(); }
    void setDeckSyncControl(ulvo::refptr<DeckSyncControl> control);
    ulvo::refptr<DeckSyncControl> deckSyncControl() const;
    // Main thread, from the container's idle work: a step of the load countdown.
    void idle() { countDownLoad(); }
    // The deck's stored key: index 0 and value 1.0; false while no key is known.
    bool getKeyInfo(int& key, double& value) const;
    // The set file loaded last; empty when none (any thread).
    QString loadedSet() const;
    // The set file a name or path stands for ("ZIRFilename", "SamplerFilename"):
    // an existing set file as it is, else the name in the sets folder with
    // the state-file extension; empty for an empty name.
    QString setFileName(const QString& name) const;

    // True unless the deck plays while the "LockPlayingDeck" preference is "On".
    bool canLoad() const;
    // Whether "/Engine/Sync/KeySync/ManualKeyMasterDeck" named this deck last.
    bool isManualKeyMaster() const noexcept { return m_manualKeyMaster.load(std::memory_order_acquire); }

    bool somethingLoaded() const override { return m_loaded.load(std::memory_order_acquire); }
    bool isPlaying() const override { return m_playing.load(std::memory_order_acquire); }
    // The instance's question: the deck's isPlaying.
    bool zqIsPlaying() const override { return isPlaying(); }
    // The instance's stream tempo, as the audio side last synced it.
    double currentTempo() const override;
    void setCurrentTempo(double bpm) override;
    void tempoChanged(double bpm) override { setCurrentTempo(bpm); }

    // A deck that is left while it plays stops first.
    bool activeStateChanged(bool active) override;
    void stateChanged(Property* property) override;

protected:
    const EnginePreferences& preferences() const noexcept { return m_preferences; }
    const ulvo::refptr<Property>& playProperty() const noexcept { return m_play; }
    // Sets the deck's play state ("PlayState"); the deck plays as that state shows.
    void setPlaying(bool playing);
    // Called after every play-state write with the state the deck now has; a
    // kind with an engine transport follows it there.
    virtual void playingChanged(bool playing) { (void)playing; }
    // Called when "PlayState" changes (whoever writes it) with its on/off
    // state; a kind whose sync follows the shown state overrides it.
    virtual void playStateChanged(bool on) { (void)on; }
    // Called after "ClearDeck" has stopped the deck and forgotten its set.
    virtual void cleared() { }
    // "BaseTempo" taken up: the instance plays the set at `bpm` whether or
    // not a speed slider shows it; the slider takes it as its original tempo
    // unless it holds that tempo already (equal within one double epsilon or
    // 1e-5 of the larger), and while the deck follows the sync lead it keeps
    // the lead's tempo.
    void applyBaseTempo(double bpm, const ulvo::refptr<SpeedSliderControl>& slider);
    // Takes the deck's "Key" choice and hands its key and chord to the instance.
    void applyKeyChoice(const ulvo::refptr<Property>& keyProperty);
    // The key and chord of the last "Key" choice.
    int chosenKey(int& chord) const noexcept
    {
        chord = m_chosenChord;
        return m_chosenKey;
    }

    // The lock preference and the key master choice, looked up by the deck;
    // a kind that handles them itself observes them.
    ulvo::refptr<Property> m_lockPlayingDeck;
    ulvo::refptr<Property> m_manualKeyMasterDeck;

private:
    int m_chosenKey = 0;
    int m_chosenChord = 0;

    void resetManualKeyMaster();
    void load();
    void save();
    void exportSet();
    void updateFileName(const QString& name);
    void renewUniqueStateId();
    void clear();
    void togglePlay();

    const EnginePreferences m_preferences;
    const unsigned m_index;
    const ulvo::refptr<ZqVantorInstance> m_instance;
    const ulvo::refptr<SpeedSliderControl> m_speedSlider;
    ulvo::refptr<Property> m_play;
    ulvo::refptr<Property> m_stop;
    ulvo::refptr<Property> m_playState;
    ulvo::refptr<Property> m_clear;
    ulvo::refptr<Property> m_loadAll;
    ulvo::refptr<Property> m_rejected;
    ulvo::refptr<Property> m_uniqueStateId;
    ulvo::refptr<Property> m_saveAll;
    ulvo::refptr<Property> m_saveToLibrarian;
    ulvo::refptr<Property> m_fileName;
    ulvo::refptr<Property> m_export;
    const char* const m_exportFailure;
    // Written by whichever thread changes the deck's properties.
    std::atomic<bool> m_loaded { false };
    std::atomic<bool> m_playing { false };
    std::atomic<bool> m_manualKeyMaster { false };
    mutable std::mutex m_lock; // guards the two below
    QString m_loadedSet;
    ulvo::refptr<DeckSyncControl> m_syncControl;
};
