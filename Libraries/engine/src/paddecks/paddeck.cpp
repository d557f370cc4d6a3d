#include "engine/paddecks/paddeck.h"

#include "engine/clientpaths.h"
#include "engine/deck/loadablefile.h"
#include "engine/paddecks/padkeys.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/synccontrol.h"

#include "state/presentationchange.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translatorof.h"
#include "ulvo/approximateequality.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QUuid>
#include <QVariant>

#include <cmath>
#include <utility>

namespace
{

bool isOn(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<TwoStateTranslator> twoState = translatorOf<TwoStateTranslator>(property);
    return twoState && twoState->state();
}

// The absolute folder of a user location; empty when the location is not
// set, so that nothing is saved into the working folder by mistake.
QString locationPath(StateMap* map, const char* name)
{
    const QString folder = map
        ? StringTranslator::stringFromProperty(map, QLatin1String(EngineClientPaths::kLocations) + QLatin1String(name))
        : QString();
    return folder.isEmpty() ? QString() : locationDirectory(map, QLatin1String(name)).absolutePath();
}

// The application's version, written into set files and compared on load.
QString versionText()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property("Version").toString() : QString();
}

ZqStreamInfo stereo()
{
    ZqStreamInfo info;
    info.inputChannels = 2;
    info.outputChannels = 2;
    return info;
}

} // namespace

const PadDeck::SetKind PadDeck::kDrumSets { 8, ".jdrumset", ".drumset", "DrumDecksPath", "DrumDeck", "ZIRFilename",
    "ExportDrumDeck", "Unable to export drum set" };
const PadDeck::SetKind PadDeck::kClipSets { 16, ".jclipset", ".clipset", "SamplerSetsPath", "ClipDeck",
    "SamplerFilename", "ExportSet", "Unable to export clip set" };

PadDeck::PadDeck(ulvo::INode* parent, const std::string& name, StateMap* map, const EnginePreferences& preferences,
    unsigned index, int instanceNumber, LocationControl* locations, ulvo::refptr<SpeedSliderControl> speedSlider,
    PlayNames names, const SetKind& sets, const ZqPartFactory* factory)
    : Deck(parent, name, map)
    , DJPadDeckSaveAndRestore(static_cast<int>(index), sets.padCount, QLatin1String(sets.stateFileExtension),
          QLatin1String(sets.packageExtension), versionText(), locationPath(map, sets.setsLocation),
          locationPath(map, "ImportedAudioPath"), QLatin1String(sets.deckKind), this)
    , m_preferences(preferences)
    , m_index(index)
    , m_instance(new ZqVantorInstance(stereo(), instanceNumber, locations, map, factory))
    , m_speedSlider(std::move(speedSlider))
    , m_exportFailure(sets.exportFailure)
{
    m_instance->setZqVantorInstanceCallback(this);
    if (!map)
        return;
    // Through the deck's own registration: an inactive pad deck refuses
    // play, clear and load, whoever writes them. A load stats and reads the
    // file, so it is handled on the idle thread whoever writes the path.
    m_play = registerProperty(names.play,
        ActionTriggerTranslator::createInitialState(false, false, names.playOff, names.playOn),
        Observe | AssignableInput);
    if (names.stop) {
        m_stop = registerProperty(names.stop,
            ActionTriggerTranslator::createInitialState(false, false, names.stopOff, names.stopOn),
            Observe | AssignableInput);
    }
    m_playState = registerProperty(names.playState,
        TwoStateTranslator::createInitialState(false, false, names.playOff, names.playOn, false),
        Observe | Force | AssignableOutput);
    m_clear = registerProperty("ClearDeck",
        ActionTriggerTranslator::createInitialState(false, false, names.clearOff, names.clearOn),
        Observe | AssignableInput);
    // The set's file work (a question, reading and writing files) runs on the
    // idle thread whoever writes the names.
    m_uniqueStateId = registerProperty("UniqueStateID", StringTranslator::createInitialState("0", true), Listed);
    m_saveAll
        = registerProperty("SaveAll", StringTranslator::createInitialState("", true), Observe | Force | NotifyInIdle);
    m_saveToLibrarian = registerProperty(
        "SaveToLibrarian", ActionTriggerTranslator::createInitialState(false, false, "Yes", "No"), Force);
    m_fileName = registerProperty(sets.fileNameProperty, StringTranslator::createInitialState("", false), Listed);
    m_loadAll
        = registerProperty("LoadAll", StringTranslator::createInitialState("", false), Observe | Force | NotifyInIdle);
    m_export = registerProperty(
        sets.exportProperty, StringTranslator::createInitialState("", false), Observe | Force | NotifyInIdle);
    m_rejected = map->getProperty("/Engine/Deck" + std::to_string(index + 1) + "/RejectedContentFlash");
    m_lockPlayingDeck = preferences.property(EnginePreference::LockPlayingDeck);
    m_manualKeyMasterDeck = map->getProperty("/Engine/Sync/KeySync/ManualKeyMasterDeck");
}

PadDeck::~PadDeck()
{
    // The mixer channel may keep the instance longer than the deck.
    m_instance->setZqVantorInstanceCallback(nullptr);
}

bool PadDeck::activeStateChanged(bool active)
{
    // A deck left while it plays stops while its filter still lets the stop through.
    if (!active && isPlaying())
        setPlaying(false);
    return Deck::activeStateChanged(active);
}

void PadDeck::setDeckSyncControl(ulvo::refptr<DeckSyncControl> control)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_syncControl = std::move(control);
}

ulvo::refptr<DeckSyncControl> PadDeck::deckSyncControl() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_syncControl;
}

bool PadDeck::getKeyInfo(int& key, double& value) const
{
    key = 0;
    value = 1.0;
    return false;
}

QString PadDeck::loadedSet() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_loadedSet;
}

double PadDeck::currentTempo() const
{
    return m_instance->getBeatsPerMinute();
}

bool PadDeck::canLoad() const
{
    if (!isPlaying())
        return true;
    const ulvo::refptr<StringListTranslator> lock = translatorOf<StringListTranslator>(m_lockPlayingDeck);
    return !(lock && lock->string() == QLatin1String("On"));
}

void PadDeck::resetManualKeyMaster()
{
    if (!isManualKeyMaster())
        return;
    if (const ulvo::refptr<StringListTranslator> keyMaster = translatorOf<StringListTranslator>(m_manualKeyMasterDeck))
        keyMaster->setCurrentIdx(0);
}

void PadDeck::setCurrentTempo(double bpm)
{
    if (std::isfinite(bpm) && bpm > 0.0)
        m_instance->setBeatsPerMinute(bpm);
}

void PadDeck::stateChanged(Property* property)
{
    if (!property || ControllerChange::isPresentationOnly(property))
        return;
    if (property == m_manualKeyMasterDeck.get()) {
        // The list is "Auto", "Deck 1" to "Deck 4": index n names deck n - 1.
        const ulvo::refptr<StringListTranslator> keyMaster = translatorOf<StringListTranslator>(property);
        m_manualKeyMaster.store(
            keyMaster && keyMaster->currentIdx() == static_cast<int>(m_index) + 1, std::memory_order_release);
    } else if (property == m_loadAll.get())
        load();
    else if (property == m_saveAll.get())
        save();
    else if (property == m_export.get())
        exportSet();
    else if (property == m_playState.get())
        playStateChanged(isOn(m_playState));
    else if (property == m_stop.get() && isOn(m_stop))
        setPlaying(false);
    else if (property == m_clear.get() && isOn(m_clear) && canLoad()) {
        resetManualKeyMaster();
        clear();
    } else if (property == m_play.get() && isOn(m_play))
        togglePlay();
}

void PadDeck::load()
{
    // The translator's text ends at a NUL, so the name checked is the name
    // kept, and a refused name holding a NUL cannot stand in for the same
    // name written again without it.
    const ulvo::refptr<StringTranslator> text = translatorOf<StringTranslator>(m_loadAll);
    const QString path = text ? text->string() : QString();
    // Not while the tree re-sends every state to its observers.
    if (const StateMap* map = stateMap().get(); map && map->isUpdatingObservers())
        return;
    // Nor while the deck plays under the lock: the path stays for a later try.
    if (!canLoad())
        return;
    resetManualKeyMaster();
    if (path.isEmpty()) {
        updateFileName(path);
        return;
    }
    text->setString(QString());
    // Peers write the path too: only a regular readable file is read (a
    // pipe would hang the reader), and only a set of this deck's kind loads.
    const bool loaded = isRegularReadableFile(path) && loadState(path);
    if (loaded) {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_loadedSet = path;
        }
        m_loaded.store(true, std::memory_order_release);
    } else if (const ulvo::refptr<ActionTriggerTranslator> flash = translatorOf<ActionTriggerTranslator>(m_rejected)) {
        flash->trigger();
    }
    updateFileName(path);
}

void PadDeck::save()
{
    const ulvo::refptr<StringTranslator> text = translatorOf<StringTranslator>(m_saveAll);
    const QString name = text ? text->string() : QString();
    if (name.isEmpty())
        return;
    updateFileName(name);
    renewUniqueStateId();
    const ulvo::refptr<TwoStateTranslator> announce = translatorOf<TwoStateTranslator>(m_saveToLibrarian);
    // A saved set is announced by a pulse of "SaveToLibrarian".
    if (saveState(name) && announce)
        announce->toggle(true);
    if (announce)
        announce->toggle(false);
}

void PadDeck::exportSet()
{
    const ulvo::refptr<StringTranslator> text = translatorOf<StringTranslator>(m_export);
    const QString package = text ? text->string() : QString();
    if (package.isEmpty())
        return;
    text->setString(QString());
    renewUniqueStateId();
    if (!exportStateAndAudio(package))
        qWarning().noquote() << m_exportFailure << package;
}

void PadDeck::renewUniqueStateId()
{
    if (const ulvo::refptr<StringTranslator> id = translatorOf<StringTranslator>(m_uniqueStateId))
        id->setString(QUuid::createUuid().toString());
}

QString PadDeck::setFileName(const QString& name) const
{
    if (name.isEmpty())
        return QString();
    const QFileInfo given(name);
    if (given.isFile() && name.endsWith(stateFileExtension()))
        return name;
    QString path
        = !setsFolder().isEmpty() && !name.startsWith(setsFolder()) ? setsFolder() + QLatin1Char('/') + name : name;
    if (!path.endsWith(stateFileExtension()))
        path += stateFileExtension();
    return QFileInfo(path).absoluteFilePath();
}

void PadDeck::updateFileName(const QString& name)
{
    if (const ulvo::refptr<StringTranslator> fileName = translatorOf<StringTranslator>(m_fileName))
        fileName->setString(setFileName(name));
}

void PadDeck::clear()
{
    setPlaying(false);
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_loadedSet.clear();
    }
    m_loaded.store(false, std::memory_order_release);
    cleared();
}

void PadDeck::togglePlay()
{
    // An empty deck has nothing to start; stopping always works.
    const bool play = !isPlaying();
    if (play && !somethingLoaded())
        return;
    setPlaying(play);
}

void PadDeck::setPlaying(bool playing)
{
    const ulvo::refptr<TwoStateTranslator> state = translatorOf<TwoStateTranslator>(m_playState);
    if (!state) {
        m_playing.store(playing, std::memory_order_release);
        playingChanged(playing);
        return;
    }
    state->toggle(playing);
    // The deck plays as its "PlayState" says: a write the filter of a deck
    // just left drops leaves it as it was. A controller thread's press and
    // main's stop may run here at once; each takes the state over again
    // while it moves, so whichever takes it last takes the final one.
    for (;;) {
        const bool shown = state->state();
        m_playing.store(shown, std::memory_order_release);
        if (state->state() == shown) {
            playingChanged(shown);
            return;
        }
    }
}

void PadDeck::applyBaseTempo(double bpm, const ulvo::refptr<SpeedSliderControl>& slider)
{
    m_instance->setOriginalBeatsPerMinute(bpm);
    if (!slider || ulvo::approximatelyEqual(bpm, slider->originalBPM()))
        return;
    slider->setOriginalBPM(bpm);
    // A deck that follows the lead keeps the lead's tempo: the new base tempo
    // moves its speed, not its tempo, which the deck would pass on to the
    // whole group the moment it took the lead.
    const ulvo::refptr<DeckSyncControl> sync = deckSyncControl();
    const ulvo::refptr<SyncControl> root = sync ? sync->syncControl() : ulvo::refptr<SyncControl>();
    if (root && sync->syncEnabled() && !sync->isMaster())
        slider->setCurrentBPM(root->masterTempo());
}

void PadDeck::applyKeyChoice(const ulvo::refptr<Property>& keyProperty)
{
    const ulvo::refptr<StringListTranslator> list = translatorOf<StringListTranslator>(keyProperty);
    const int index = list ? list->currentIdx() : 0;
    m_chosenKey = PadKeys::keyOf(index);
    m_chosenChord = PadKeys::chordOf(index);
    ulvo::SyncInfo::KeyInfo info = zqInstance()->keyInfo();
    info.key = m_chosenKey;
    info.chord = m_chosenChord;
    info.ratio = 1.0;
    zqInstance()->setKeyInfo(info);
}
