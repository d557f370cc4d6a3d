#pragma once
// One analysis request: a file and its preferences, bound to an analyser
// connection while it runs, turning the analyser's messages into signals.
// It ends with exactly one of stopped(), finished() or error(); messages that
// arrive before the analyser reported the start are dropped.
//
// A job starts only once something is connected to one of its signals, so a
// caller on another thread never misses a signal of a job it just asked for.
// The job lives on the analysis manager's thread and is deleted by it.

#include "trackdata/analysis/analysispreferences.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>

class QTcpSocket;
namespace ulvoOfflineAnalysisProtocol
{
struct Command;
}

class AnalysisJob : public QObject
{
    Q_OBJECT

public:
    enum Error {
        // The connection failed, closed or carried what cannot be framed.
        SocketError = 0,
        // The analyser reported an error, or finished without a tempo.
        AnalyzerError = 1,
        // No analyser can run (the program is missing or keeps failing).
        AnalyzerUnavailable = 2,
    };
    Q_ENUM(Error)

    AnalysisJob(const QString& filePath, const AnalysisPreferences& preferences, QObject* parent = nullptr);
    ~AnalysisJob() override;

    const QString& filePath() const { return m_filePath; }
    const AnalysisPreferences& preferences() const { return m_preferences; }
    bool isStarted() const { return m_started; }
    void setStarted(bool started) { m_started = started; }
    bool isStopping() const { return m_stopping; }
    void setIsStopping(bool stopping) { m_stopping = stopping; }
    QTcpSocket* socket() const { return m_socket; }
    void assignSocket(QTcpSocket* socket) { m_socket = socket; }

    // Whether something has connected to one of the job's signals.
    bool isAttended() const { return m_attended.load(std::memory_order_acquire); }
    bool hasEnded() const { return m_ended; }
    // The analyser's text of its last error; empty otherwise.
    const QString& errorText() const { return m_errorText; }

    // Ends a job that never reached an analyser.
    void endStopped();
    void endWithError(Error error);

public slots:
    // Sends the request to the assigned analyser, once.
    void start();
    // Sends the stop message, once.
    void stop();

signals:
    void started();
    void stopped();
    void finished(double bpm);
    void error(AnalysisJob::Error error);
    // The analyser found the file itself unanalysable (FileFault: not audio,
    // too short, cut off); error(AnalyzerError) follows at once.
    void fileRejected();
    void progress(double progress);
    void beatDataChunkReceived(QByteArray beatDataChunk);
    void trackDataChunkReceived(QByteArray trackDataChunk);
    void overviewWaveChunkReceived(QByteArray overviewWaveChunk);
    void highResolutionWaveChunkReceived(QByteArray highResolutionWaveChunk);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private slots:
    void onReadyRead();
    void onSocketErrorOrDisconnect();

private:
    void handle(const ulvoOfflineAnalysisProtocol::Command& command);
    // Lets go of the socket's signals; the job emits nothing further.
    void end();

    const QString m_filePath;
    bool m_started = false;
    bool m_stopping = false;
    const AnalysisPreferences m_preferences;
    QTcpSocket* m_socket = nullptr;
    bool m_ended = false;
    QString m_errorText;
    std::atomic<bool> m_attended { false };
};

Q_DECLARE_METATYPE(QPointer<AnalysisJob>)
