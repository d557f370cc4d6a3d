#pragma once
// Serves the analysis requests of one connection, one at a time: a start
// message runs the beat-detection runner on the file and streams what it
// emits back as protocol messages (started, track data, chunks, progress,
// then finished, stopped or error). A stop message ends the running analysis
// at its next block, or the one asked for next when none runs yet; a quit
// message or a closed connection ends the program.

#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"

#include <QObject>

#include <deque>
#include <memory>

class BeatDetectionRunner;
class LoopbackConnection;
class ulvoFileFormats;

class AnalysisService : public QObject
{
    Q_OBJECT

public:
    AnalysisService(
        LoopbackConnection& connection, std::shared_ptr<ulvoFileFormats> formats, QObject* parent = nullptr);
    ~AnalysisService() override;

private slots:
    void onReadyRead();
    void onDisconnected();
    void serveNext();

private:
    struct Request {
        ulvoOfflineAnalysisProtocol::StartRequest start;
        bool stopAsked = false;
    };

    bool handle(const ulvoOfflineAnalysisProtocol::Command& command);
    void serve(const Request& request);
    void stopCurrentOrNext();
    void end();

    LoopbackConnection& m_connection;
    const std::shared_ptr<ulvoFileFormats> m_formats;
    std::deque<Request> m_pending;
    // The runner of the analysis in progress; messages are read while it
    // runs (it delivers events between blocks).
    BeatDetectionRunner* m_runner = nullptr;
    bool m_ending = false;
};
