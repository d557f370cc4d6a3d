#include "analysisservice.h"

#include "trackdata/analysis/beatdetectionrunner.h"
#include "trackdata/analysisprotocol/analyzerside.h"
#include "trackdata/analysisprotocol/loopbackconnection.h"
#include "trackdata/loudness/stopanalysisflag.h"

#include <QCoreApplication>

namespace protocol = ulvoOfflineAnalysisProtocol;

AnalysisService::AnalysisService(
    LoopbackConnection& connection, std::shared_ptr<ulvoFileFormats> formats, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_formats(std::move(formats))
{
    connect(&m_connection, &LoopbackConnection::readyRead, this, &AnalysisService::onReadyRead);
    connect(&m_connection, &LoopbackConnection::disconnected, this, &AnalysisService::onDisconnected);
    // Requests that arrived with the hello's answer, or a connection already gone.
    QMetaObject::invokeMethod(this, &AnalysisService::onReadyRead, Qt::QueuedConnection);
}

AnalysisService::~AnalysisService() = default;

void AnalysisService::onReadyRead()
{
    if (!m_connection.isConnected()) {
        onDisconnected();
        return;
    }
    // A broken stream closes the connection, which ends the program.
    protocol::readAvailableCommands(
        &m_connection, [this](const protocol::Command& command) { return handle(command); });
}

bool AnalysisService::handle(const protocol::Command& command)
{
    if (m_ending)
        return false;
    switch (command.command) {
    case protocol::kStartAnalysis:
        if (const std::optional<protocol::StartRequest> start = protocol::startRequestFrom(command.payload)) {
            m_pending.push_back(Request { *start, false });
            QMetaObject::invokeMethod(this, &AnalysisService::serveNext, Qt::QueuedConnection);
        } else {
            // The client reads an outcome only after the start.
            protocol::sendAnalysisStartedMessage(&m_connection, 0);
            protocol::sendAnalysisErrorMessage(&m_connection, 0, QStringLiteral("Malformed start message"));
            m_connection.flush();
        }
        return true;
    case protocol::kStopAnalysis:
        stopCurrentOrNext();
        return true;
    case protocol::kQuit:
        end();
        return false;
    default:
        return true;
    }
}

void AnalysisService::stopCurrentOrNext()
{
    if (m_runner)
        m_runner->stopBeatDetection();
    else if (!m_pending.empty())
        m_pending.front().stopAsked = true;
}

void AnalysisService::onDisconnected()
{
    end();
}

void AnalysisService::end()
{
    if (m_ending)
        return;
    m_ending = true;
    m_pending.clear();
    if (m_runner)
        m_runner->stopBeatDetection();
    QCoreApplication::quit();
}

void AnalysisService::serveNext()
{
    if (m_runner || m_ending || m_pending.empty())
        return;
    const Request request = m_pending.front();
    m_pending.pop_front();
    serve(request);
    if (!m_pending.empty())
        QMetaObject::invokeMethod(this, &AnalysisService::serveNext, Qt::QueuedConnection);
}

void AnalysisService::serve(const Request& request)
{
    const QString& path = request.start.filePath;
    BeatDetectionRunner runner(m_formats, std::make_shared<StopAnalysisFlag>());
    LoopbackConnection* connection = &m_connection;
    connect(&runner, &BeatDetectionRunner::detectionStarted, this,
        [connection]() { protocol::sendAnalysisStartedMessage(connection, 0); });
    connect(&runner, &BeatDetectionRunner::detectionProgress, this,
        [connection](double progress) { protocol::sendProgressMessage(connection, 0, static_cast<float>(progress)); });
    connect(&runner, &BeatDetectionRunner::trackDataChunkProcessed, this,
        [connection](const QByteArray& chunk) { protocol::sendTrackDataChunk(connection, 0, chunk); });
    connect(&runner, &BeatDetectionRunner::beatDataChunkProcessed, this,
        [connection](const QByteArray& chunk) { protocol::sendBeatDataChunk(connection, 0, chunk); });
    connect(&runner, &BeatDetectionRunner::overviewWaveChunkProcessed, this,
        [connection](const QByteArray& chunk) { protocol::sendOverviewWaveChunk(connection, 0, chunk); });
    connect(&runner, &BeatDetectionRunner::highResolutionWaveChunkProcessed, this,
        [connection](const QByteArray& chunk) { protocol::sendHighResolutionWaveChunk(connection, 0, chunk); });
    connect(&runner, &BeatDetectionRunner::detectionFinished, this,
        [connection](double bpm) { protocol::sendAnalysisFinishedMessage(connection, 0, bpm); });
    connect(&runner, &BeatDetectionRunner::detectionStopped, this,
        [connection]() { protocol::sendAnalysisStoppedMessage(connection, 0); });
    connect(&runner, &BeatDetectionRunner::detectionError, this,
        [connection, &runner]() { protocol::sendAnalysisErrorMessage(connection, 0, runner.errorText()); });
    if (request.stopAsked)
        runner.stopBeatDetection();
    m_runner = &runner;
    runner.process(path, request.start.preferences, analyzerside::kOverviewPoints);
    m_runner = nullptr;
    m_connection.flush();
}
