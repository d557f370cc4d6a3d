#pragma once
// The state-tree face of track analysis, under "/Client/Librarian/Analyzer/":
// the analysis settings (tempo range, key detection, keys from tags), the
// status (running, counts, current track, overall progress) and the requests
// written there (add, remove, analyse all unanalysed, stop). It owns the
// analysis queue and its thread, aborts the analysis of a track that no deck
// holds any more, and tells the drive code whether a drive has tracks in
// analysis.
//
// Every reaction runs on the main thread; a change delivered on another
// thread is scheduled there. The controller talks to the queue only through
// the queue's request signals and its count queries.

#include "state/property.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

namespace librarian
{
class Librarian;
} // namespace librarian

namespace Vantor
{
namespace Utils
{
class TimedRepeater;
} // namespace Utils
} // namespace Vantor

namespace ThreadWeaver
{
class ResourceRestrictionPolicy;
} // namespace ThreadWeaver

class AnalysisQueue;
class ITrackDataFactory;
class JobController;
class LibraryPreferences;
class StateMap;

namespace ulvo
{
class TimeService;
} // namespace ulvo

class AnalysisController : public QObject, public StateNode
{
    Q_OBJECT

public:
    // Hold-button repeats: the first after 1 s, then every 0.05 s.
    static constexpr double kRepeatStartDelaySeconds = 1.0;
    static constexpr double kRepeatPeriodSeconds = 0.05;

    // Follows the tempo limits, the BPM range and automatic analysis of
    // `preferences`, taken here.
    AnalysisController(StateNode* parentNode, StateMap* stateMap, const LibraryPreferences& preferences,
        ulvo::refptr<ITrackDataFactory> trackDataFactory, std::shared_ptr<librarian::Librarian> librarian,
        ulvo::TimeService* timer, int maximumTracksInProgress, const ulvo::weakptr<JobController>& jobController,
        QObject* parent = nullptr);
    // Ends the queue thread (waiting for it), then releases the queue.
    ~AnalysisController() override;

    void stateChanged(Property* property) override;

    // --- For other controllers (main thread) ---
    void reAnalyzeTracks(const QVector<qint64>& universalIds);
    // Stops every analysis and empties the queue; the status stays as it is.
    void clearProcessingQueue();
    // The program quits: the queue drops the work it is doing (a whole
    // library's tracks being taken in, say) and takes nothing more, and
    // every analysis stops, so ending its thread waits for no library work.
    void closeQueue();
    void removeUnavailableTracksFromProcessingQueue();
    // Whether a waiting track lies at or below `path`.
    bool isTrackFromPathInQueue(const QString& path) const;
    // Whether a track in analysis lies at or below `path` (a drive's root:
    // "/media/usb" does not match "/media/usb2/…").
    bool isTrackFromPathCurrentlyAnalyzed(const QString& path) const;

    // The queue, for tools and tests that follow it directly.
    const ulvo::refptr<AnalysisQueue>& analysisQueue() const { return m_queue; }
    // The paths whose analysis started and has not ended, in start order.
    const QStringList& tracksInAnalysis() const { return m_tracksInAnalysis; }

public slots:
    void onTracksToAnalyzeChanged();
    void onTrackAnalysisStarted(const QString& trackName);
    void onTrackAnalysisFinished(const QString& trackName);
    void onTrackAnalysisStopped(const QString& trackName);
    void onTrackAnalysisProgress(const QString& trackName, double progress);
    void onAnalysisProgress(double progress);
    void onAnalysisFinished();

    void resetAnalysisStatusRelatedPropertiesAndValues();

private:
    void connectToAnalysisQueue();
    void disconnectFromAnalysisQueue();

    void incMinTempoRange();
    void decMinTempoRange();
    void incMaxTempoRange();
    void decMaxTempoRange();
    // One tempo property 1 BPM up or down (a hold button's step).
    void stepTempo(const ulvo::refptr<Property>& tempo, bool up);
    void stopTimersForNonEditableProperties();

    void onHoldButtonChanged(Property* property);
    void onMinTempoChanged();
    void onMaxTempoChanged();
    void onBPMRangeChanged();
    void onAddTrackToAnalysisQueueChanged();
    void onRemoveTrackFromAnalysisQueueChanged();
    void onAnalyzeUnanalyzedChanged();
    void onStopAnalysisChanged();
    void onDeckUnloadChanged(Property* property);
    void updateAnalysisStatus(const QString& trackName);
    void removeTrackFromAnalysisList(const QString& trackName);

    void setCount(const ulvo::refptr<Property>& property, std::int64_t count);
    void setEditable(const ulvo::refptr<Property>& property, bool editable);
    void setSwitch(const ulvo::refptr<Property>& property, bool on);
    void setText(const ulvo::refptr<Property>& property, const QString& text);
    void logRange(float minimum, float maximum) const;
    std::pair<float, float> tempoLimits() const;

    // The four hold buttons with their repeaters, in the order raise minimum,
    // lower minimum, raise maximum, lower maximum.
    struct HoldButton {
        ulvo::refptr<Property> property;
        std::unique_ptr<Vantor::Utils::TimedRepeater> repeater;
    };
    std::vector<HoldButton> m_holdButtons;

    ulvo::refptr<Property> m_minTempo;
    ulvo::refptr<Property> m_maxTempo;
    ulvo::refptr<Property> m_bpmRange;
    ulvo::refptr<Property> m_keyDetection;
    ulvo::refptr<Property> m_importKeys;
    ulvo::refptr<Property> m_addTracks;
    ulvo::refptr<Property> m_removeTracks;
    ulvo::refptr<Property> m_selectedCollection;
    ulvo::refptr<Property> m_analyzeUnanalyzed;
    ulvo::refptr<Property> m_stopAnalysis;
    ulvo::refptr<Property> m_analyzedTrackName;
    ulvo::refptr<Property> m_overallProgress;
    ulvo::refptr<Property> m_isRunning;
    ulvo::refptr<Property> m_tracksToAnalyze;
    ulvo::refptr<Property> m_analyzedTracksCount;
    ulvo::refptr<Property> m_tracksInProgress;
    ulvo::refptr<Property> m_remainingTime;
    ulvo::refptr<Property> m_tempoMinLimit;
    ulvo::refptr<Property> m_tempoMaxLimit;
    // Per deck: its unload trigger and its track name.
    std::vector<ulvo::refptr<Property>> m_deckUnload;
    std::vector<ulvo::refptr<Property>> m_deckTrackName;

    ulvo::refptr<AnalysisQueue> m_queue;
    QThread m_queueThread;
    const ulvo::weakptr<JobController> m_jobController;
    const ulvo::refptr<ITrackDataFactory> m_trackDataFactory;
    const std::shared_ptr<librarian::Librarian> m_librarian;
    ulvo::TimeService* const m_timer;
    unsigned m_numberOfDecks = 0;
    QStringList m_tracksInAnalysis;
    // The tempi last passed on to the queue: a change of a range alone is not
    // passed on again.
    float m_lastMinTempo = -1.0f;
    float m_lastMaxTempo = -1.0f;
};

// What library jobs use to ask for automatic analysis of tracks they added:
// the ids go to "/Client/Librarian/Analyzer/AddTrackToAnalysisQueue" while
// the preference AutoAnalysis is on.
class AnalysisHelper
{
public:
    // Without a state map the helper never writes.
    AnalysisHelper(bool enabled, StateMap* stateMap, const LibraryPreferences& preferences);
    virtual ~AnalysisHelper();

    void analyze(qint64 universalId);
    void analyze(const QVector<qint64>& universalIds);

private:
    const bool m_enabled;
    ulvo::refptr<Property> m_autoAnalysis;
    ulvo::refptr<Property> m_addTracks;
};
