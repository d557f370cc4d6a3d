#include "library/analysis/analysiscontroller.h"

#include "library/clientpaths.h"
#include "library/analysis/analysispreferenceproperties.h"
#include "library/analysis/analysisqueue.h"
#include "library/analysis/analyzeunanalyzedfilesjob.h"
#include "library/librarylogging.h"
#include "library/preferences/librarypreferences.h"
#include "library/track/itrackdatafactory.h"
#include "library/track/itrackdatasignalmapper.h"

#include "jobs/framework/jobcontroller.h"

#include "trackdata/analysis/analysispreferences.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/int64arraytranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/timedrepeater.h"
#include "ulvo/timeservice.h"

#include <ThreadWeaver/ResourceRestrictionPolicy>

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{

constexpr int kMaxCount = std::numeric_limits<std::int32_t>::max();
// Tempo properties never come closer than this.
constexpr float kMinimumTempoGap = 1.0f;

template <class T> T* translatorOf(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& holder)
{
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(holder.get());
}

bool isOn(const ulvo::refptr<Property>& property)
{
    ulvo::refptr<Translator> holder;
    const auto* twoState = translatorOf<TwoStateTranslator>(property, holder);
    return twoState && twoState->state();
}

float bpmOf(const ulvo::refptr<Property>& property)
{
    ulvo::refptr<Translator> holder;
    const auto* value = translatorOf<NormalizedFloatTranslator>(property, holder);
    return value ? value->unnormalized() : 0.0f;
}

// The same float for the tempo range's purposes.
bool nearlyEqual(float a, float b)
{
    const float difference = std::fabs(a - b);
    return difference < std::ldexp(1.0f, -23) || difference <= 1e-5f * std::max(std::fabs(a), std::fabs(b));
}

// At most one search for unanalysed tracks runs at a time.
ThreadWeaver::ResourceRestrictionPolicy& analyzeUnanalyzedPolicy()
{
    static ThreadWeaver::ResourceRestrictionPolicy policy(1);
    return policy;
}

State tempoState(float bpm, float lowest, float highest)
{
    const float position
        = NormalizedFloatTranslator::normalize(bpm, lowest, highest, NormalizedFloatTranslator::kLinear);
    return NormalizedFloatTranslator::createInitialState(
        position, position, lowest, highest, 0.0f, "%.0f", NormalizedFloatTranslator::kLinear);
}

State holdState()
{
    return ActionHoldTranslator::createInitialState(false, false, "Off", "On", false);
}

State countState()
{
    return IntegerTranslator::createInitialState(0, 0, kMaxCount);
}

} // namespace

AnalysisController::AnalysisController(StateNode* parentNode, StateMap* stateMap, const LibraryPreferences& preferences,
    ulvo::refptr<ITrackDataFactory> trackDataFactory, std::shared_ptr<librarian::Librarian> librarian,
    ulvo::TimeService* timer, int maximumTracksInProgress, const ulvo::weakptr<JobController>& jobController,
    QObject* parent)
    : QObject(parent)
    , StateNode(parentNode, "Analyzer", stateMap, parentNode != nullptr)
    , m_jobController(jobController)
    , m_trackDataFactory(std::move(trackDataFactory))
    , m_librarian(std::move(librarian))
    , m_timer(timer)
{
    // 1. The hold buttons' repeaters.
    const std::pair<const char*, void (AnalysisController::*)()> buttons[] = {
        { "AnalysisRangeMinTempoIncrease", &AnalysisController::incMinTempoRange },
        { "AnalysisRangeMinTempoDecrease", &AnalysisController::decMinTempoRange },
        { "AnalysisRangeMaxTempoIncrease", &AnalysisController::incMaxTempoRange },
        { "AnalysisRangeMaxTempoDecrease", &AnalysisController::decMaxTempoRange },
    };
    for (const auto& [name, step] : buttons) {
        (void)name;
        m_holdButtons.push_back({ nullptr,
            std::make_unique<Vantor::Utils::TimedRepeater>(
                timer, [this, step = step]() { (this->*step)(); }, kRepeatPeriodSeconds, kRepeatStartDelaySeconds,
                true) });
    }

    // 2.
    qRegisterMetaType<ulvo::refptr<ITrackData>>("ITrackDataPtr");
    AnalysisQueue::registerMetaTypes();
    m_numberOfDecks = Configuration::numberOfDecks(stateMap);

    // 3. The settings.
    m_tempoMinLimit = preferences.property(LibraryPreference::TempoMinLimit);
    m_tempoMaxLimit = preferences.property(LibraryPreference::TempoMaxLimit);
    const auto [lowest, highest] = tempoLimits();
    const int kept = Observe | Listed;
    m_minTempo = registerProperty("AnalysisRangeMinTempo",
        tempoState(static_cast<float>(AnalysisPreferences::kAnalysisRangeDefaultMinTempo), lowest, highest), kept);
    m_maxTempo = registerProperty("AnalysisRangeMaxTempo",
        tempoState(static_cast<float>(AnalysisPreferences::kAnalysisRangeDefaultMaxTempo), lowest, highest), kept);
    m_bpmRange = preferences.property(LibraryPreference::BpmRange);
    if (m_bpmRange)
        m_bpmRange->addObserver(this);
    m_keyDetection = registerProperty(
        "AnalysisKeyDetection", StringListTranslator::createInitialStateCStr(1, 1, { "Off", "On" }, 0, true), kept);
    m_importKeys = registerProperty(
        "ImportKeys", StringListTranslator::createInitialStateCStr(1, 1, { "No", "Yes" }, 0, true), kept);
    for (HoldButton& button : m_holdButtons) {
        const std::size_t index = static_cast<std::size_t>(&button - m_holdButtons.data());
        button.property = registerProperty(buttons[index].first, holdState(), Observe);
    }

    // 4. The queue on its own thread.
    m_queue = ulvo::refptr<AnalysisQueue>(new AnalysisQueue(
        static_cast<std::size_t>(std::max(1, maximumTracksInProgress)), m_librarian, m_trackDataFactory));
    m_queue->moveToThread(&m_queueThread);
    connectToAnalysisQueue();
    m_queueThread.setObjectName(QStringLiteral("Analysis Queue Thread"));
    m_queueThread.start(QThread::LowPriority);

    m_addTracks = registerProperty("AddTrackToAnalysisQueue", Int64ArrayTranslator::createInitialState(), Observe);
    m_removeTracks
        = registerProperty("RemoveTrackFromAnalysisQueue", Int64ArrayTranslator::createInitialState(), Observe);
    m_selectedCollection
        = registerProperty("SelectedCollection", StringTranslator::createInitialState("Universal", false), Observe);
    const bool analyseAtStart = isOn(preferences.property(LibraryPreference::AutoAnalysis));
    m_analyzeUnanalyzed = registerProperty("AnalyzeUnanalyzed",
        ActionTriggerTranslator::createInitialState(analyseAtStart, analyseAtStart, "Off", "On"), Observe);
    m_stopAnalysis = registerProperty(
        "StopAnalysis", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), Observe);
    m_analyzedTrackName
        = registerProperty("AnalyzedTrackName", StringTranslator::createInitialState("Universal", false), 0);
    m_overallProgress = registerProperty("OverallAnalysisProgress",
        NormalizedFloatTranslator::createInitialState(
            1.0f, 1.0f, 0.0f, 1.0f, 0.0f, "%.2f %%", NormalizedFloatTranslator::kLinear),
        0);
    m_isRunning = registerProperty(
        "AnalysisIsRunning", TwoStateTranslator::createInitialState(false, false, "On", "Off", true), 0);
    m_tracksToAnalyze = registerProperty("TracksToAnalyze", countState(), 0);
    m_analyzedTracksCount = registerProperty("AnalyzedTracksCount", countState(), 0);
    m_tracksInProgress = registerProperty("TracksInProgress", countState(), 0);
    m_remainingTime
        = registerProperty("RemainingTime", StringTranslator::createInitialState("Calculating...", false), 0);

    // 5. The decks.
    for (unsigned deck = 1; stateMap && deck <= m_numberOfDecks; ++deck) {
        const std::string prefix = "/Engine/Deck" + std::to_string(deck) + "/Track/";
        ulvo::refptr<Property> unload = stateMap->getProperty(prefix + "Unload");
        unload->addObserver(this);
        m_deckUnload.push_back(std::move(unload));
        m_deckTrackName.push_back(stateMap->getProperty(prefix + "TrackName"));
    }

    // The queue starts from the settings as they were restored.
    m_lastMinTempo = bpmOf(m_minTempo);
    m_lastMaxTempo = bpmOf(m_maxTempo);
    emit m_queue->setAnalysisMinTempo(static_cast<int>(m_lastMinTempo));
    emit m_queue->setAnalysisMaxTempo(static_cast<int>(m_lastMaxTempo));
    ulvo::refptr<Translator> holder;
    if (auto* keys = translatorOf<StringListTranslator>(m_keyDetection, holder))
        emit m_queue->setAnalysisKeyDetectionIsActivated(keys->currentIdx() != 0);
    if (auto* imports = translatorOf<StringListTranslator>(m_importKeys, holder))
        emit m_queue->setAnalysisImportKeysFromSongs(imports->currentIdx() != 0);
    // With automatic analysis on, the trigger starts on: the unanalysed
    // tracks are queued once, and the trigger goes off for the next time.
    if (analyseAtStart)
        QMetaObject::invokeMethod(
            this, [this]() { onAnalyzeUnanalyzedChanged(); }, Qt::QueuedConnection);
}

AnalysisController::~AnalysisController()
{
    for (HoldButton& button : m_holdButtons)
        button.repeater->stop();
    disconnectFromAnalysisQueue();
    m_queueThread.quit();
    m_queueThread.wait();
    m_queue.reset();
    // The queue's thread ends its mappers, whose track data it hands to the
    // main thread; at the program's end that loop has stopped running them.
    ITrackDataSignalMapper::runReleasesLeftPastTheMainLoop();
}

void AnalysisController::connectToAnalysisQueue()
{
    AnalysisQueue* queue = m_queue.get();
    connect(queue, &AnalysisQueue::tracksToAnalyzeChanged, this, &AnalysisController::onTracksToAnalyzeChanged);
    connect(queue, &AnalysisQueue::trackAnalysisStarted, this, &AnalysisController::onTrackAnalysisStarted);
    connect(queue, &AnalysisQueue::trackAnalysisStopped, this, &AnalysisController::onTrackAnalysisStopped);
    connect(queue, &AnalysisQueue::trackAnalysisFinished, this, &AnalysisController::onTrackAnalysisFinished);
    connect(queue, &AnalysisQueue::trackAnalysisProgress, this, &AnalysisController::onTrackAnalysisProgress);
    connect(queue, &AnalysisQueue::analysisProgress, this, &AnalysisController::onAnalysisProgress);
    connect(queue, &AnalysisQueue::analysisFinished, this, &AnalysisController::onAnalysisFinished);
}

void AnalysisController::disconnectFromAnalysisQueue()
{
    if (m_queue)
        QObject::disconnect(m_queue.get(), nullptr, this, nullptr);
}

// --- Changes of the properties ------------------------------------------------

void AnalysisController::stateChanged(Property* property)
{
    if (!property)
        return;
    {
        const ulvo::refptr<Translator> translator = property->translator();
        const auto* controller = dynamic_cast<const ExternalControllerTranslator*>(translator.get());
        // Changes of editability and the like are no news here.
        if (controller && controller->lastChangeType() > 4)
            return;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        const QPointer<AnalysisController> self(this);
        const ulvo::refptr<Property> held(property);
        auto call = [self, held]() {
            if (self)
                self->stateChanged(held.get());
        };
        if (m_timer)
            m_timer->scheduleCallForIdleThread(std::move(call));
        else
            QMetaObject::invokeMethod(application, std::move(call), Qt::QueuedConnection);
        return;
    }

    for (const HoldButton& button : m_holdButtons) {
        if (button.property.get() == property) {
            onHoldButtonChanged(property);
            return;
        }
    }
    if (property == m_minTempo.get())
        onMinTempoChanged();
    else if (property == m_maxTempo.get())
        onMaxTempoChanged();
    else if (property == m_bpmRange.get())
        onBPMRangeChanged();
    else if (property == m_keyDetection.get() || property == m_importKeys.get()) {
        ulvo::refptr<Translator> holder;
        const auto* list = translatorOf<StringListTranslator>(ulvo::refptr<Property>(property), holder);
        const bool on = list && list->currentIdx() != 0;
        if (property == m_keyDetection.get())
            emit m_queue->setAnalysisKeyDetectionIsActivated(on);
        else
            emit m_queue->setAnalysisImportKeysFromSongs(on);
    } else if (property == m_addTracks.get())
        onAddTrackToAnalysisQueueChanged();
    else if (property == m_removeTracks.get())
        onRemoveTrackFromAnalysisQueueChanged();
    else if (property == m_analyzeUnanalyzed.get())
        onAnalyzeUnanalyzedChanged();
    else if (property == m_stopAnalysis.get())
        onStopAnalysisChanged();
    else
        onDeckUnloadChanged(property);
}

void AnalysisController::onHoldButtonChanged(Property* property)
{
    for (HoldButton& button : m_holdButtons) {
        if (button.property.get() != property)
            continue;
        if (isOn(button.property))
            button.repeater->start();
        else
            button.repeater->stop();
    }
}

void AnalysisController::onMinTempoChanged()
{
    const float minimum = bpmOf(m_minTempo);
    const float maximum = bpmOf(m_maxTempo);
    ulvo::refptr<Translator> minHolder;
    ulvo::refptr<Translator> maxHolder;
    const auto* minTempo = translatorOf<NormalizedFloatTranslator>(m_minTempo, minHolder);
    auto* maxTempo = translatorOf<NormalizedFloatTranslator>(m_maxTempo, maxHolder);
    if (!minTempo || !maxTempo)
        return;
    setEditable(m_holdButtons[1].property, minimum > minTempo->minimum());
    setEditable(m_holdButtons[0].property, minimum < maximum - kMinimumTempoGap && minimum < minTempo->maximum());
    setEditable(m_holdButtons[3].property, maximum - kMinimumTempoGap > minimum);
    if (!nearlyEqual(maxTempo->minimum(), minimum + kMinimumTempoGap))
        maxTempo->setMinimum(minimum + kMinimumTempoGap);
    // A change of the range alone leaves the tempo where it was.
    if (nearlyEqual(minimum, m_lastMinTempo))
        return;
    m_lastMinTempo = minimum;
    emit m_queue->setAnalysisMinTempo(static_cast<int>(minimum));
    logRange(minimum, bpmOf(m_maxTempo));
}

void AnalysisController::onMaxTempoChanged()
{
    const float maximum = bpmOf(m_maxTempo);
    const float minimum = bpmOf(m_minTempo);
    ulvo::refptr<Translator> minHolder;
    ulvo::refptr<Translator> maxHolder;
    auto* minTempo = translatorOf<NormalizedFloatTranslator>(m_minTempo, minHolder);
    const auto* maxTempo = translatorOf<NormalizedFloatTranslator>(m_maxTempo, maxHolder);
    if (!minTempo || !maxTempo)
        return;
    setEditable(m_holdButtons[3].property, maximum > minimum + kMinimumTempoGap && maximum > maxTempo->minimum());
    setEditable(m_holdButtons[2].property, maximum < maxTempo->maximum());
    setEditable(m_holdButtons[0].property, maximum > minimum + kMinimumTempoGap);
    if (!nearlyEqual(minTempo->maximum(), maximum - kMinimumTempoGap))
        minTempo->setMaximum(maximum - kMinimumTempoGap);
    if (nearlyEqual(maximum, m_lastMaxTempo))
        return;
    m_lastMaxTempo = maximum;
    emit m_queue->setAnalysisMaxTempo(static_cast<int>(maximum));
    logRange(bpmOf(m_minTempo), maximum);
}

void AnalysisController::logRange(float minimum, float maximum) const
{
    qCInfo(log_vantor_analysis) << "AnalysisRange:" << minimum << "-" << maximum << "BPM";
}

std::pair<float, float> AnalysisController::tempoLimits() const
{
    return AnalysisPreferenceProperties::tempoLimits(m_tempoMinLimit.get(), m_tempoMaxLimit.get());
}

void AnalysisController::onBPMRangeChanged()
{
    const auto [lowest, highest] = tempoLimits();
    ulvo::refptr<Translator> holder;
    auto* range = translatorOf<StringListTranslator>(m_bpmRange, holder);
    const auto [minimum, maximum] = AnalysisPreferences::bpmRange(range ? range->string() : QString(), lowest, highest);
    ulvo::refptr<Translator> minHolder;
    ulvo::refptr<Translator> maxHolder;
    if (auto* maxTempo = translatorOf<NormalizedFloatTranslator>(m_maxTempo, maxHolder))
        maxTempo->setUnnormalized(maximum);
    if (auto* minTempo = translatorOf<NormalizedFloatTranslator>(m_minTempo, minHolder))
        minTempo->setUnnormalized(minimum);
}

void AnalysisController::onAddTrackToAnalysisQueueChanged()
{
    ulvo::refptr<Translator> holder;
    auto* array = translatorOf<Int64ArrayTranslator>(m_addTracks, holder);
    if (!array)
        return;
    const QVector<int64_t> ids = array->getArray();
    if (ids.isEmpty())
        return;
    emit m_queue->addTracks(ids, AnalysisQueue::Analyze);
    // Emptied, so that the same ids can be written again.
    array->setArray({});
}

void AnalysisController::onRemoveTrackFromAnalysisQueueChanged()
{
    ulvo::refptr<Translator> holder;
    auto* array = translatorOf<Int64ArrayTranslator>(m_removeTracks, holder);
    if (!array)
        return;
    const QVector<int64_t> ids = array->getArray();
    if (!ids.isEmpty())
        emit m_queue->removeTracks(ids);
}

void AnalysisController::onAnalyzeUnanalyzedChanged()
{
    if (!isOn(m_analyzeUnanalyzed))
        return;
    if (const ulvo::refptr<JobController> jobs = m_jobController.lock()) {
        auto* job = new AnalyzeUnanalyzedFilesJob(m_librarian, m_queue);
        JobController::lockAndAssignQueuePolicy(job, &analyzeUnanalyzedPolicy());
        jobs->enqueueJob(job, QStringLiteral("Find unanalyzed tracks"),
            QString::fromLatin1(JobController::kIconAddTracks), true, false);
    }
    setSwitch(m_analyzeUnanalyzed, false);
}

void AnalysisController::onStopAnalysisChanged()
{
    if (!isOn(m_stopAnalysis))
        return;
    emit m_queue->stopAnalysis();
    resetAnalysisStatusRelatedPropertiesAndValues();
    setSwitch(m_stopAnalysis, false);
}

void AnalysisController::onDeckUnloadChanged(Property* property)
{
    const auto unload = std::find_if(m_deckUnload.begin(), m_deckUnload.end(),
        [property](const ulvo::refptr<Property>& p) { return p.get() == property; });
    if (unload == m_deckUnload.end() || !isOn(*unload))
        return;
    const std::size_t deck = static_cast<std::size_t>(unload - m_deckUnload.begin());
    const QString name = StringTranslator::stringFromState(m_deckTrackName[deck]->state());
    if (name.isEmpty())
        return;
    for (std::size_t other = 0; other < m_deckTrackName.size(); ++other) {
        if (other != deck && StringTranslator::stringFromState(m_deckTrackName[other]->state()) == name)
            return;
    }
    if (!m_trackDataFactory)
        return;
    const ulvo::refptr<ITrackData> trackData = m_trackDataFactory->getTrackData(name);
    if (trackData && trackData->isBeatDetectionRunning()) {
        trackData->abortBeatDetectionIfRunning();
        trackData->abortRenderingIfRunnging();
    }
}

// --- Hold buttons -------------------------------------------------------------

void AnalysisController::incMinTempoRange()
{
    stepTempo(m_minTempo, true);
}

void AnalysisController::decMinTempoRange()
{
    stepTempo(m_minTempo, false);
}

void AnalysisController::incMaxTempoRange()
{
    stepTempo(m_maxTempo, true);
}

void AnalysisController::decMaxTempoRange()
{
    stepTempo(m_maxTempo, false);
}

void AnalysisController::stepTempo(const ulvo::refptr<Property>& tempo, bool up)
{
    ulvo::refptr<Translator> holder;
    if (auto* value = translatorOf<NormalizedFloatTranslator>(tempo, holder)) {
        if (up)
            value->incValue(kMinimumTempoGap, 1.0f, 0.0f, false, true);
        else
            value->decValue(kMinimumTempoGap, 0.0f, 1.0f, false, true);
    }
    stopTimersForNonEditableProperties();
}

void AnalysisController::stopTimersForNonEditableProperties()
{
    for (HoldButton& button : m_holdButtons) {
        ulvo::refptr<Translator> holder;
        const auto* hold = translatorOf<TwoStateTranslator>(button.property, holder);
        if (hold && !hold->editable())
            button.repeater->stop();
    }
}

// --- Queue notifications --------------------------------------------------------

void AnalysisController::onTracksToAnalyzeChanged()
{
    if (isOn(m_isRunning)) {
        setCount(m_tracksToAnalyze, m_queue->totalNumberOfTracksToAnalyze());
    } else {
        setCount(m_tracksToAnalyze,
            static_cast<std::int64_t>(m_queue->numberOfTracksToAnalyze() + m_queue->numberOfTracksInProgress()));
    }
    setCount(m_tracksInProgress, static_cast<std::int64_t>(m_queue->numberOfTracksInProgress()));
}

void AnalysisController::onTrackAnalysisStarted(const QString& trackName)
{
    updateAnalysisStatus(trackName);
    if (!isOn(m_isRunning)) {
        ulvo::refptr<Translator> holder;
        if (auto* progress = translatorOf<NormalizedFloatTranslator>(m_overallProgress, holder))
            progress->setValue(0.0f);
        setSwitch(m_isRunning, true);
    }
    m_tracksInAnalysis.append(trackName);
}

void AnalysisController::onTrackAnalysisFinished(const QString& trackName)
{
    updateAnalysisStatus(trackName);
    removeTrackFromAnalysisList(trackName);
}

void AnalysisController::onTrackAnalysisStopped(const QString& trackName)
{
    updateAnalysisStatus(trackName);
    removeTrackFromAnalysisList(trackName);
}

void AnalysisController::onTrackAnalysisProgress(const QString& trackName, double progress)
{
    if (progress == 1.0)
        removeTrackFromAnalysisList(trackName);
}

void AnalysisController::onAnalysisProgress(double progress)
{
    ulvo::refptr<Translator> holder;
    if (auto* overall = translatorOf<NormalizedFloatTranslator>(m_overallProgress, holder))
        overall->setValue(static_cast<float>(std::clamp(progress, 0.0, 1.0)));
}

void AnalysisController::onAnalysisFinished()
{
    setText(m_analyzedTrackName, QString());
    setSwitch(m_isRunning, false);
    // Reports queued before a stop may have shown counts the stop since
    // cleared: the end shows the queue as it is now.
    setCount(m_analyzedTracksCount, static_cast<std::int64_t>(m_queue->numberOfAnalyzedTracks()));
    onTracksToAnalyzeChanged();
}

void AnalysisController::updateAnalysisStatus(const QString& trackName)
{
    setText(m_analyzedTrackName, m_queue->numberOfTracksInProgress() == 1 ? trackName : QString());
    setCount(m_analyzedTracksCount, static_cast<std::int64_t>(m_queue->numberOfAnalyzedTracks()));
    setCount(m_tracksInProgress, static_cast<std::int64_t>(m_queue->numberOfTracksInProgress()));
}

void AnalysisController::removeTrackFromAnalysisList(const QString& trackName)
{
    m_tracksInAnalysis.removeAll(trackName);
}

void AnalysisController::resetAnalysisStatusRelatedPropertiesAndValues()
{
    setSwitch(m_isRunning, false);
    setText(m_analyzedTrackName, QString());
    ulvo::refptr<Translator> holder;
    if (auto* progress = translatorOf<NormalizedFloatTranslator>(m_overallProgress, holder))
        progress->setValue(0.0f);
    setCount(m_tracksToAnalyze, 0);
    setCount(m_tracksInProgress, 0);
    setCount(m_analyzedTracksCount, 0);
    m_tracksInAnalysis.clear();
}

// --- Requests of other controllers ----------------------------------------------

void AnalysisController::reAnalyzeTracks(const QVector<qint64>& universalIds)
{
    emit m_queue->addTracks(QVector<int64_t>(universalIds.begin(), universalIds.end()), AnalysisQueue::ReAnalyze);
}

void AnalysisController::clearProcessingQueue()
{
    emit m_queue->stopAnalysis();
}

void AnalysisController::closeQueue()
{
    m_queue->close();
    clearProcessingQueue();
}

void AnalysisController::removeUnavailableTracksFromProcessingQueue()
{
    emit m_queue->removeUnavailableTracks();
}

bool AnalysisController::isTrackFromPathInQueue(const QString& path) const
{
    return m_queue && m_queue->containsTrackFromPath(path);
}

bool AnalysisController::isTrackFromPathCurrentlyAnalyzed(const QString& path) const
{
    return std::any_of(m_tracksInAnalysis.begin(), m_tracksInAnalysis.end(),
        [&path](const QString& track) { return AnalysisQueue::isPathAtOrBelow(track, path); });
}

// --- Writing the published properties --------------------------------------------

void AnalysisController::setCount(const ulvo::refptr<Property>& property, std::int64_t count)
{
    ulvo::refptr<Translator> holder;
    if (auto* integer = translatorOf<IntegerTranslator>(property, holder))
        integer->setUnnormalized(static_cast<int>(std::clamp<std::int64_t>(count, 0, kMaxCount)));
}

void AnalysisController::setEditable(const ulvo::refptr<Property>& property, bool editable)
{
    ulvo::refptr<Translator> holder;
    if (auto* twoState = translatorOf<TwoStateTranslator>(property, holder)) {
        if (twoState->editable() != editable)
            twoState->setEditable(editable);
    }
}

void AnalysisController::setSwitch(const ulvo::refptr<Property>& property, bool on)
{
    ulvo::refptr<Translator> holder;
    if (auto* twoState = translatorOf<TwoStateTranslator>(property, holder)) {
        if (twoState->state() != on)
            twoState->toggle(on);
    }
}

void AnalysisController::setText(const ulvo::refptr<Property>& property, const QString& text)
{
    ulvo::refptr<Translator> holder;
    if (auto* string = translatorOf<StringTranslator>(property, holder)) {
        if (StringTranslator::stringFromState(property->state()) != text)
            string->setString(text);
    }
}

// --- AnalysisHelper ---------------------------------------------------------------

AnalysisHelper::AnalysisHelper(bool enabled, StateMap* stateMap, const LibraryPreferences& preferences)
    : m_enabled(enabled)
{
    if (!stateMap)
        return;
    m_autoAnalysis = preferences.property(LibraryPreference::AutoAnalysis);
    m_addTracks = stateMap->getProperty(LibraryClientPaths::kAddTrackToAnalysisQueue);
}

AnalysisHelper::~AnalysisHelper() = default;

void AnalysisHelper::analyze(qint64 universalId)
{
    analyze(QVector<qint64> { universalId });
}

void AnalysisHelper::analyze(const QVector<qint64>& universalIds)
{
    if (!m_enabled || universalIds.isEmpty() || !m_autoAnalysis || !m_addTracks || !m_autoAnalysis->translator()
        || !m_addTracks->translator())
        return;
    if (!isOn(m_autoAnalysis))
        return;
    ulvo::refptr<Translator> holder;
    if (auto* array = translatorOf<Int64ArrayTranslator>(m_addTracks, holder))
        array->setArray(QVector<int64_t>(universalIds.begin(), universalIds.end()));
}
