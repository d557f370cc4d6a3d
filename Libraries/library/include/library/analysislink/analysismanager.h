#pragma once
// The pool of analyser processes and the queue of analysis requests. The
// manager listens on a loopback port the system picks, starts the analyser
// program as many times as asked, and hands queued jobs to idle analysers on
// a 500 ms tick.
//
// Only its own children are analysers: each process gets a random token in
// its environment and must say hello with it within 5 s; no more connections
// are held than processes wait for one. A lost analyser (its process or its
// connection ended, busy or idle) is replaced, at most five times a minute;
// when no analyser can run, queued and new jobs end with an error instead of
// waiting forever.
//
// The manager, its server, sockets, processes and jobs live on the thread
// that made it; analyze() and stopAnalysis() may be called from any thread.

#include "library/analysislink/analysisjob.h"

#include "trackdata/analysis/analysispreferences.h"

#include <QElapsedTimer>
#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <list>
#include <optional>

class QProcess;
class QTcpServer;
class QTcpSocket;

class AnalysisManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDispatchIntervalMs = 500;
    static constexpr int kQuitTimeoutMs = 3000;
    static constexpr int kRestartsPerMinute = 5;

    struct Setup {
        // One analyser, whatever count the manager is made with.
        bool onlyOneAnalyzer = false;
        // The analysers' standard output and error go nowhere instead of
        // into the log.
        bool discardAnalyzerOutput = false;
        // Handed to every analyser as "-discoPort <value>", as given; none:
        // the analysers are told no discovery port.
        std::optional<QString> discoveryPort;
        // The analyser program; empty: looked up by name.
        QString analyzerPath;
        int restartsPerMinute = kRestartsPerMinute;
    };

    // With the default setup.
    explicit AnalysisManager(int numberOfAnalyzers, QObject* parent = nullptr);
    AnalysisManager(int numberOfAnalyzers, const Setup& setup, QObject* parent = nullptr);
    // Asks every analyser to quit, waits up to 3000 ms for each process and
    // kills those still running.
    ~AnalysisManager() override;

    // Queues an analysis of the file; connect to the returned job's signals
    // (it starts only once something is connected).
    QPointer<AnalysisJob> analyze(const QString& filePath, const AnalysisPreferences& preferences);
    // The same, with `connectReceivers` run on the new job before it is
    // queued: a caller that connects several signals from another thread
    // hears every one of them, the job's end included.
    QPointer<AnalysisJob> analyze(const QString& filePath, const AnalysisPreferences& preferences,
        const std::function<void(AnalysisJob*)>& connectReceivers);
    // Stops the first queued job for the path, else the first running one
    // that is not stopping yet.
    void stopAnalysis(const QString& filePath);

    const QString& analyzerApplicationPath() const { return _analyzerApplicationPath; }
    quint16 serverPort() const;
    int idleAnalyzerCount() const { return _idleSockets.size(); }
    int queuedJobCount() const { return _queuedJobs.size(); }
    int activeJobCount() const { return _activeJobs.size(); }
    // The process ids of the analysers that run now, in start order.
    QList<qint64> analyzerProcessIds() const;
    // Every process started so far, replacements included.
    int startedProcessCount() const { return _analyzerProcesses.size(); }

public slots:
    // Stops the analysis of the sending job's file.
    void onStopAnalysis();

signals:
    void stopAnalysisDeferred(const QString& path);

private slots:
    void onNewConnection();
    void onSocketDisconnectOrError();
    void onJobError(AnalysisJob::Error error);
    void onJobStoppedOrFinished();
    void process();
    void onProcessOutputReadyRead();
    void addJobToQueue(QPointer<AnalysisJob> job);
    void onStopAnalysisDeferred(const QString& path);
    void onHelloReadyRead();

private:
    // One analyser process, and its connection once it said hello.
    struct Analyzer {
        QPointer<QProcess> process;
        QByteArray token;
        QPointer<QTcpSocket> socket;
        bool lost = false;
    };

    bool createProcess();
    void onProcessEnded(QProcess* process);
    void startJob(int queueIndex);
    void acceptAnalyzer(QTcpSocket* socket, Analyzer& analyzer);
    void refuseConnection(QTcpSocket* socket);
    void loseAnalyzer(Analyzer& analyzer);
    bool takeRestart();
    void keepPoolFilled();
    void failWaitingJobsWhenNoAnalyzerCanRun();
    int liveAnalyzerCount() const;
    int analyzersAwaitingConnection() const;
    Analyzer* analyzerWithSocket(const QTcpSocket* socket);
    Analyzer* analyzerWithProcess(const QProcess* process);
    int activeIndexOf(const AnalysisJob* job) const;

    QMetaMethod _addJobToQueueMethod;
    QTimer _startTimer;
    int _numberOfAnalyzers;
    QString _analyzerApplicationPath;
    QTcpServer* _analysisServer;
    QList<QTcpSocket*> _idleSockets;
    QList<QPointer<AnalysisJob>> _queuedJobs;
    QList<QPair<QPointer<AnalysisJob>, QTcpSocket*>> _activeJobs;
    QList<QPointer<QProcess>> _analyzerProcesses;
    int _messageId = 0;

    const bool _discardAnalyzerOutput;
    const std::optional<QString> _discoveryPort;
    const int _restartsPerMinute;
    // Connections that have not said hello yet.
    QList<QTcpSocket*> _pendingSockets;
    std::list<Analyzer> _analyzers;
    // When each restart of the last minute happened.
    std::deque<qint64> _restartTimes;
    QElapsedTimer _clock;
    bool _restartsSpentReported = false;
};
