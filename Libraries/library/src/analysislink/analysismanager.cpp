#include "library/analysislink/analysismanager.h"

#include "library/analysislink/analyzerprogram.h"
#include "library/librarylogging.h"

#include "trackdata/analysisprotocol/analyzerhandshake.h"
#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

namespace protocol = ulvoOfflineAnalysisProtocol;

namespace
{

constexpr qint64 kRestartWindowMs = 60000;

QString usableProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

bool isConnected(const QTcpSocket* socket)
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

} // namespace

AnalysisManager::AnalysisManager(int numberOfAnalyzers, QObject* parent)
    : AnalysisManager(numberOfAnalyzers, Setup(), parent)
{
}

AnalysisManager::AnalysisManager(int numberOfAnalyzers, const Setup& setup, QObject* parent)
    : QObject(parent)
    , _startTimer(this)
    , _numberOfAnalyzers(numberOfAnalyzers)
    , _analysisServer(new QTcpServer(this))
    , _discardAnalyzerOutput(setup.discardAnalyzerOutput)
    , _discoveryPort(setup.discoveryPort)
    , _restartsPerMinute(setup.restartsPerMinute)
{
    qRegisterMetaType<QPointer<AnalysisJob>>("QPointer<AnalysisJob>");
    qRegisterMetaType<AnalysisJob::Error>("AnalysisJob::Error");
    AnalysisPreferences::registerMetaType();
    _clock.start();

    _addJobToQueueMethod = metaObject()->method(
        metaObject()->indexOfSlot(QMetaObject::normalizedSignature("addJobToQueue(QPointer<AnalysisJob>)")));
    connect(&_startTimer, &QTimer::timeout, this, &AnalysisManager::process);
    _startTimer.start(kDispatchIntervalMs);

    _analysisServer->setObjectName(QUuid::createUuid().toString());
    connect(_analysisServer, &QTcpServer::newConnection, this, &AnalysisManager::onNewConnection);
    if (!_analysisServer->listen(QHostAddress::LocalHost, 0))
        qFatal("AnalysisManager failed to bind analysis port");

    _analyzerApplicationPath = usableProgram(
        setup.analyzerPath.isEmpty() ? analyzerprogram::find(analyzerprogram::name()) : setup.analyzerPath);
    qCDebug(log_vantor_analysis) << "_analyzerApplicationPath" << _analyzerApplicationPath;
    if (_analyzerApplicationPath.isEmpty())
        qCWarning(log_vantor_analysis) << "OfflineAnalyzer not available!";

    connect(this, &AnalysisManager::stopAnalysisDeferred, this, &AnalysisManager::onStopAnalysisDeferred);

    if (setup.onlyOneAnalyzer)
        _numberOfAnalyzers = 1;
    for (int i = 0; i < _numberOfAnalyzers; ++i)
        createProcess();
}

AnalysisManager::~AnalysisManager()
{
    _startTimer.stop();
    _analysisServer->close();
    for (QTcpSocket* socket : qAsConst(_pendingSockets)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    const auto sayQuit = [this](QTcpSocket* socket) {
        protocol::sendQuitMessage(socket, _messageId);
        socket->flush();
        socket->disconnectFromHost();
    };
    for (QTcpSocket* socket : qAsConst(_idleSockets)) {
        if (isConnected(socket)) {
            socket->disconnect(this);
            sayQuit(socket);
        }
    }
    for (const auto& [job, socket] : qAsConst(_activeJobs)) {
        if (isConnected(socket)) {
            socket->disconnect(this);
            if (job) {
                job->disconnect(this);
                socket->disconnect(job);
            }
            sayQuit(socket);
        }
        if (job)
            job->deleteLater();
    }
    for (const QPointer<AnalysisJob>& job : qAsConst(_queuedJobs))
        if (job)
            job->deleteLater();
    // A process that never connected has nothing to finish.
    for (const Analyzer& analyzer : _analyzers)
        if (!analyzer.socket && analyzer.process && analyzer.process->state() != QProcess::NotRunning)
            analyzer.process->kill();
    for (const QPointer<QProcess>& process : qAsConst(_analyzerProcesses)) {
        if (process && process->state() != QProcess::NotRunning) {
            process->disconnect(this);
            process->waitForFinished(kQuitTimeoutMs);
        }
    }
    for (const QPointer<QProcess>& process : qAsConst(_analyzerProcesses)) {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(kQuitTimeoutMs);
        }
    }
}

quint16 AnalysisManager::serverPort() const
{
    return _analysisServer->serverPort();
}

QList<qint64> AnalysisManager::analyzerProcessIds() const
{
    QList<qint64> ids;
    for (const Analyzer& analyzer : _analyzers)
        if (!analyzer.lost && analyzer.process && analyzer.process->state() == QProcess::Running)
            ids.append(analyzer.process->processId());
    return ids;
}

QPointer<AnalysisJob> AnalysisManager::analyze(const QString& filePath, const AnalysisPreferences& preferences)
{
    return analyze(filePath, preferences, {});
}

QPointer<AnalysisJob> AnalysisManager::analyze(const QString& filePath, const AnalysisPreferences& preferences,
    const std::function<void(AnalysisJob*)>& connectReceivers)
{
    auto* job = new AnalysisJob(filePath, preferences, nullptr);
    // Before it is queued: once queued, a job with one receiver may run and
    // end before the caller's thread connects the next.
    if (connectReceivers)
        connectReceivers(job);
    job->moveToThread(thread());
    const QPointer<AnalysisJob> guarded(job);
    // On the manager's thread the job is queued at once, so that a stop that
    // follows finds it; from elsewhere the queued call keeps the same order.
    if (QThread::currentThread() == thread())
        addJobToQueue(guarded);
    else
        _addJobToQueueMethod.invoke(this, Qt::QueuedConnection, Q_ARG(QPointer<AnalysisJob>, guarded));
    return guarded;
}

void AnalysisManager::addJobToQueue(QPointer<AnalysisJob> job)
{
    if (job)
        _queuedJobs.append(job);
}

void AnalysisManager::stopAnalysis(const QString& filePath)
{
    if (QThread::currentThread() == thread())
        onStopAnalysisDeferred(filePath);
    else
        emit stopAnalysisDeferred(filePath);
}

void AnalysisManager::onStopAnalysis()
{
    if (const auto* job = qobject_cast<const AnalysisJob*>(sender()))
        stopAnalysis(job->filePath());
}

void AnalysisManager::onStopAnalysisDeferred(const QString& path)
{
    for (int i = 0; i < _queuedJobs.size(); ++i) {
        const QPointer<AnalysisJob> job = _queuedJobs[i];
        if (job && job->filePath() == path) {
            _queuedJobs.removeAt(i);
            job->endStopped();
            if (job)
                job->deleteLater();
            return;
        }
    }
    for (const auto& active : qAsConst(_activeJobs)) {
        const QPointer<AnalysisJob> job = active.first;
        if (job && job->filePath() == path && !job->isStopping()) {
            job->stop();
            return;
        }
    }
}

bool AnalysisManager::createProcess()
{
    if (_analyzerApplicationPath.isEmpty())
        return false;
    auto* process = new QProcess(this);
    process->setWorkingDirectory(QCoreApplication::applicationDirPath());
    process->setObjectName(QUuid::createUuid().toString());
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onProcessEnded(process);
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this, process]() { onProcessEnded(process); });
    connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process, &QObject::deleteLater);
    if (_discardAnalyzerOutput) {
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
    } else {
        connect(process, &QProcess::readyReadStandardError, this, &AnalysisManager::onProcessOutputReadyRead);
        connect(process, &QProcess::readyReadStandardOutput, this, &AnalysisManager::onProcessOutputReadyRead);
        process->setProcessChannelMode(QProcess::SeparateChannels);
    }

    QStringList arguments { QString::number(serverPort()) };
    if (_discoveryPort)
        arguments << QStringLiteral("-discoPort") << *_discoveryPort;

    // The token travels in the environment, which only the process's owner can read.
    const QByteArray token = analyzerhandshake::newToken();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(analyzerhandshake::kTokenVariable), QString::fromLatin1(token.toHex()));
    process->setProcessEnvironment(environment);

    _analyzers.push_back({ process, token, nullptr, false });
    _analyzerProcesses.append(process);
    process->start(_analyzerApplicationPath, arguments, QIODevice::ReadWrite);
    return true;
}

void AnalysisManager::onProcessEnded(QProcess* process)
{
    if (Analyzer* analyzer = analyzerWithProcess(process))
        loseAnalyzer(*analyzer);
}

void AnalysisManager::onProcessOutputReadyRead()
{
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process)
        return;
    const int index = _analyzerProcesses.indexOf(process);
    const QString output
        = QString::fromUtf8(process->readAllStandardOutput()) + QString::fromUtf8(process->readAllStandardError());
    for (const QString& part : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        qDebug("%s", qPrintable(QStringLiteral("OfflineAnalyzer (%1): %2").arg(index).arg(part.trimmed())));
}

void AnalysisManager::onNewConnection()
{
    while (_analysisServer->hasPendingConnections()) {
        QTcpSocket* socket = _analysisServer->nextPendingConnection();
        socket->setParent(nullptr);
        if (_pendingSockets.size() >= analyzersAwaitingConnection()) {
            refuseConnection(socket);
            continue;
        }
        // Nothing but the hello may arrive before it was checked.
        socket->setReadBufferSize(protocol::kHeaderSize + analyzerhandshake::kTokenSize);
        _pendingSockets.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, &AnalysisManager::onHelloReadyRead);
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket]() {
            if (_pendingSockets.removeAll(socket) > 0)
                socket->deleteLater();
        });
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket]() {
            if (_pendingSockets.removeAll(socket) > 0)
                refuseConnection(socket);
        });
        deadline->start(analyzerhandshake::kHelloTimeoutMs);
    }
}

void AnalysisManager::onHelloReadyRead()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || !_pendingSockets.contains(socket))
        return;
    const std::optional<protocol::MessageHeader> header = protocol::peekHeader(socket);
    if (!header)
        return;
    const bool isHello = header->command == protocol::kHello && header->payloadLength == analyzerhandshake::kTokenSize;
    if (isHello && socket->bytesAvailable() < protocol::kHeaderSize + analyzerhandshake::kTokenSize)
        return;
    _pendingSockets.removeAll(socket);
    const protocol::Command hello
        = isHello ? protocol::nextCommand(socket, [socket]() { socket->abort(); }) : protocol::Command();
    Analyzer* match = nullptr;
    for (Analyzer& analyzer : _analyzers)
        if (!analyzer.lost && !analyzer.socket && analyzerhandshake::tokensMatch(analyzer.token, hello.payload))
            match = &analyzer;
    if (hello.command != protocol::kHello || !match) {
        qCWarning(log_vantor_analysis) << "AnalysisManager: a connection that is no analyser of ours was closed";
        refuseConnection(socket);
        return;
    }
    acceptAnalyzer(socket, *match);
}

void AnalysisManager::acceptAnalyzer(QTcpSocket* socket, Analyzer& analyzer)
{
    socket->disconnect(this);
    for (QTimer* deadline : socket->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        deadline->deleteLater();
    // Lifted once the hello's readyRead is over: a socket whose bounded buffer
    // filled has its read notification off, and only a change of the bound
    // made outside readyRead turns it on again (else no answer of the
    // analyser would ever be heard).
    QMetaObject::invokeMethod(
        socket, [socket]() { socket->setReadBufferSize(0); }, Qt::QueuedConnection);
    analyzer.socket = socket;
    connect(socket, &QAbstractSocket::disconnected, this, &AnalysisManager::onSocketDisconnectOrError);
    connect(socket, &QAbstractSocket::errorOccurred, this, &AnalysisManager::onSocketDisconnectOrError);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    _idleSockets.append(socket);
}

void AnalysisManager::refuseConnection(QTcpSocket* socket)
{
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void AnalysisManager::onSocketDisconnectOrError()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    _idleSockets.removeAll(socket);
    if (Analyzer* analyzer = analyzerWithSocket(socket))
        loseAnalyzer(*analyzer);
}

void AnalysisManager::loseAnalyzer(Analyzer& analyzer)
{
    if (analyzer.lost)
        return;
    analyzer.lost = true;
    if (QTcpSocket* socket = analyzer.socket) {
        _idleSockets.removeAll(socket);
        // A busy job hears of it through its socket and ends with SocketError.
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
    }
    if (analyzer.process && analyzer.process->state() != QProcess::NotRunning)
        analyzer.process->kill();
    if (takeRestart())
        createProcess();
    failWaitingJobsWhenNoAnalyzerCanRun();
}

bool AnalysisManager::takeRestart()
{
    if (_analyzerApplicationPath.isEmpty())
        return false;
    const qint64 now = _clock.elapsed();
    while (!_restartTimes.empty() && now - _restartTimes.front() >= kRestartWindowMs)
        _restartTimes.pop_front();
    if (static_cast<int>(_restartTimes.size()) >= _restartsPerMinute) {
        if (!_restartsSpentReported)
            qCWarning(log_vantor_analysis) << "OfflineAnalyzer was restarted" << _restartTimes.size()
                                           << "times within a minute; no further restart for now";
        _restartsSpentReported = true;
        return false;
    }
    _restartsSpentReported = false;
    _restartTimes.push_back(now);
    return true;
}

void AnalysisManager::keepPoolFilled()
{
    while (liveAnalyzerCount() < _numberOfAnalyzers && takeRestart())
        createProcess();
}

void AnalysisManager::failWaitingJobsWhenNoAnalyzerCanRun()
{
    if (liveAnalyzerCount() > 0)
        return;
    // Jobs nobody listens to yet wait: their end would go unheard.
    QList<QPointer<AnalysisJob>> failing;
    for (int i = 0; i < _queuedJobs.size();) {
        if (_queuedJobs[i] && !_queuedJobs[i]->isAttended()) {
            ++i;
            continue;
        }
        failing.append(_queuedJobs.takeAt(i));
    }
    for (const QPointer<AnalysisJob>& job : qAsConst(failing)) {
        if (!job)
            continue;
        job->endWithError(AnalysisJob::AnalyzerUnavailable);
        if (job)
            job->deleteLater();
    }
}

void AnalysisManager::process()
{
    for (Analyzer& analyzer : _analyzers)
        if (!analyzer.lost && !analyzer.process)
            loseAnalyzer(analyzer);
    _analyzers.remove_if([](const Analyzer& analyzer) { return analyzer.lost; });
    keepPoolFilled();
    failWaitingJobsWhenNoAnalyzerCanRun();
    _queuedJobs.removeAll(QPointer<AnalysisJob>());
    while (!_idleSockets.isEmpty()) {
        int next = 0;
        while (next < _queuedJobs.size() && !(_queuedJobs[next] && _queuedJobs[next]->isAttended()))
            ++next;
        if (next == _queuedJobs.size())
            break;
        startJob(next);
    }
}

void AnalysisManager::startJob(int queueIndex)
{
    const QPointer<AnalysisJob> job = _queuedJobs.takeAt(queueIndex);
    connect(job, &AnalysisJob::error, this, &AnalysisManager::onJobError);
    connect(job, &AnalysisJob::stopped, this, &AnalysisManager::onJobStoppedOrFinished);
    connect(job, &AnalysisJob::finished, this, &AnalysisManager::onJobStoppedOrFinished);
    QTcpSocket* socket = _idleSockets.takeFirst();
    _activeJobs.append({ job, socket });
    job->assignSocket(socket);
    job->start();
}

int AnalysisManager::activeIndexOf(const AnalysisJob* job) const
{
    for (int i = 0; i < _activeJobs.size(); ++i)
        if (_activeJobs[i].first == job)
            return i;
    return -1;
}

void AnalysisManager::onJobStoppedOrFinished()
{
    auto* job = qobject_cast<AnalysisJob*>(sender());
    const int index = activeIndexOf(job);
    if (index >= 0) {
        QTcpSocket* socket = _activeJobs.takeAt(index).second;
        const Analyzer* analyzer = analyzerWithSocket(socket);
        if (analyzer && !analyzer->lost && isConnected(socket))
            _idleSockets.append(socket);
    }
    if (job)
        job->deleteLater();
}

void AnalysisManager::onJobError(AnalysisJob::Error error)
{
    auto* job = qobject_cast<AnalysisJob*>(sender());
    const int index = activeIndexOf(job);
    if (index >= 0) {
        QTcpSocket* socket = _activeJobs.takeAt(index).second;
        Analyzer* analyzer = analyzerWithSocket(socket);
        if (error == AnalysisJob::AnalyzerError && analyzer && !analyzer->lost && isConnected(socket))
            _idleSockets.append(socket);
        else if (analyzer)
            loseAnalyzer(*analyzer);
    }
    if (job)
        job->deleteLater();
}

int AnalysisManager::liveAnalyzerCount() const
{
    int count = 0;
    for (const Analyzer& analyzer : _analyzers)
        count += analyzer.lost ? 0 : 1;
    return count;
}

int AnalysisManager::analyzersAwaitingConnection() const
{
    int count = 0;
    for (const Analyzer& analyzer : _analyzers)
        count += !analyzer.lost && !analyzer.socket && analyzer.process ? 1 : 0;
    return count;
}

AnalysisManager::Analyzer* AnalysisManager::analyzerWithSocket(const QTcpSocket* socket)
{
    for (Analyzer& analyzer : _analyzers)
        if (socket && analyzer.socket == socket)
            return &analyzer;
    return nullptr;
}

AnalysisManager::Analyzer* AnalysisManager::analyzerWithProcess(const QProcess* process)
{
    for (Analyzer& analyzer : _analyzers)
        if (process && analyzer.process == process)
            return &analyzer;
    return nullptr;
}
