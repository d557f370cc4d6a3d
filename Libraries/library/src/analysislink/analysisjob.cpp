#include "library/analysislink/analysisjob.h"

#include "library/librarylogging.h"

#include "trackdata/analysis/filefault.h"
#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"

#include <QTcpSocket>

namespace protocol = ulvoOfflineAnalysisProtocol;

AnalysisJob::AnalysisJob(const QString& filePath, const AnalysisPreferences& preferences, QObject* parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_preferences(preferences)
{
}

AnalysisJob::~AnalysisJob() = default;

void AnalysisJob::connectNotify(const QMetaMethod&)
{
    m_attended.store(true, std::memory_order_release);
}

void AnalysisJob::start()
{
    if (m_started || !m_socket || m_ended)
        return;
    connect(m_socket, &QTcpSocket::readyRead, this, &AnalysisJob::onReadyRead);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &AnalysisJob::onSocketErrorOrDisconnect);
    connect(m_socket, &QAbstractSocket::disconnected, this, &AnalysisJob::onSocketErrorOrDisconnect);
    protocol::sendStartAnalysisMessage(m_socket, 0, m_filePath, m_preferences);
}

void AnalysisJob::stop()
{
    if (m_stopping || m_ended)
        return;
    m_stopping = true;
    protocol::sendStopAnalysisMessage(m_socket, 0);
}

void AnalysisJob::onReadyRead()
{
    QTcpSocket* socket = m_socket;
    protocol::readAvailableCommands(
        m_socket,
        [this](const protocol::Command& command) {
            handle(command);
            return !m_ended;
        },
        // A broken stream ends the connection at once; its disconnection ends the job.
        [socket]() { socket->abort(); });
}

void AnalysisJob::handle(const protocol::Command& command)
{
    if (command.command == protocol::kAnalysisStarted) {
        m_started = true;
        emit started();
        return;
    }
    if (!m_started)
        return;
    switch (command.command) {
    case protocol::kProgress:
        if (const std::optional<float> value = protocol::progressFrom(command.payload))
            emit progress(static_cast<double>(*value));
        else
            qCWarning(log_vantor_analysis)
                << "AnalysisJob: progress message of" << command.payload.size() << "bytes dropped for" << m_filePath;
        break;
    case protocol::kBeatDataChunk:
        emit beatDataChunkReceived(command.payload);
        break;
    case protocol::kTrackDataChunk:
        emit trackDataChunkReceived(command.payload);
        break;
    case protocol::kOverviewWaveChunk:
        emit overviewWaveChunkReceived(command.payload);
        break;
    case protocol::kHighResolutionWaveChunk:
        emit highResolutionWaveChunkReceived(command.payload);
        break;
    case protocol::kAnalysisStopped:
        end();
        emit stopped();
        break;
    case protocol::kAnalysisFinished:
        end();
        if (const std::optional<double> bpm = protocol::bpmFrom(command.payload)) {
            emit finished(*bpm);
        } else {
            // The analyser is done with the file but gave no tempo: the run
            // ends as failed rather than waiting for a result that never comes.
            qCWarning(log_vantor_analysis)
                << "AnalysisJob: finished message of" << command.payload.size() << "bytes dropped for" << m_filePath;
            emit error(AnalyzerError);
        }
        break;
    case protocol::kAnalysisError:
        end();
        m_errorText = QString::fromUtf8(command.payload);
        if (fileFaultOf(m_errorText))
            emit fileRejected();
        emit error(AnalyzerError);
        break;
    default:
        break;
    }
}

void AnalysisJob::onSocketErrorOrDisconnect()
{
    if (m_ended)
        return;
    end();
    emit error(SocketError);
}

void AnalysisJob::end()
{
    m_ended = true;
    if (m_socket)
        m_socket->disconnect(this);
}

void AnalysisJob::endStopped()
{
    if (m_ended)
        return;
    end();
    emit stopped();
}

void AnalysisJob::endWithError(Error error)
{
    if (m_ended)
        return;
    end();
    emit this->error(error);
}
