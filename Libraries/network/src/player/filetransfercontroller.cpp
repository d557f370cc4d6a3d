#include "network/player/filetransfercontroller.h"

#include "state/files/configuration.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/urltranslator.h"

#include <QDirIterator>
#include <QHostInfo>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(log_vantor_controller_filetransfer)

namespace
{

State offOrActive()
{
    return TwoStateTranslator::createInitialState(false, false, "InActive", "Active", false);
}

// The path a debug listing walks: a local folder as it is, a network URL in
// the form Qt's file classes take ("/net:/<peer>/...").
QString walkPathOf(const QUrl& url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    QString path = url.toString();
    path.replace(QLatin1String(ulvoNfs::kUrlPrefix), QLatin1String(ulvoNfs::kDirectoryPrefix));
    return path;
}

// Writes `path` and every entry below it to the debug log, without following
// links, at most `limit` entries, until `stop` is set.
void walkFolder(const QString& path, int limit, const std::atomic<bool>& stop)
{
    if (!log_vantor_controller_filetransfer().isDebugEnabled())
        return;
    qCDebug(log_vantor_controller_filetransfer).noquote() << QStringLiteral("PATH: ") + path;
    QDirIterator entries(
        path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    int written = 0;
    while (!stop.load(std::memory_order_relaxed) && entries.hasNext()) {
        if (written >= limit) {
            qCDebug(log_vantor_controller_filetransfer).noquote()
                << QStringLiteral("Listing of %1 stopped after %2 entries").arg(path).arg(limit);
            return;
        }
        qCDebug(log_vantor_controller_filetransfer).noquote() << QStringLiteral("entry: ") + entries.next();
        ++written;
    }
}

} // namespace

FileTransferController::FileTransferController(const ulvo::refptr<ulvoNfs>& fileService,
    const std::shared_ptr<ulvoNfsFileFactory>& fileFactory, StateNode* parent, StateMap* map,
    const NetworkPreferences& preferences)
    : QObject(nullptr)
    , StateNode(parent, "FileTransfer", map, parent != nullptr)
    , m_fileService(fileService)
    , m_qtAdapter(std::make_unique<ulvoNfsQtAdapter>(fileService, fileFactory))
{
    m_debugWalks.setMaxThreadCount(1);
    m_debugPrintFolder
        = registerProperty("DebugPrintFolder", UrlTranslator::createInitialState(QUrl(), false), Observe);
    if (m_fileService)
        m_fileService->setHostName(QHostInfo::localHostName());
    m_transmitting = registerProperty("Transmitting", offOrActive(), 0);
    m_receiving = registerProperty("Receiving", offOrActive(), 0);
    // Observed before it exists: the preferences may come later.
    m_playerPreference = preferences.property(NetworkPreference::Player);
    if (m_playerPreference) {
        m_playerPreference->addObserver(this);
        applyPlayerName();
    }
    // Embedded units show no transfer state: the timer runs without effect.
    if (!map || !Configuration::isEmbedded(map))
        m_pollConnection = connect(&m_timer, &QTimer::timeout, this, &FileTransferController::updateNetworkState);
    m_timer.setInterval(kPollIntervalMs);
    m_timer.setSingleShot(false);
    m_timer.start();
}

FileTransferController::~FileTransferController()
{
    if (m_debugWalkStop)
        m_debugWalkStop->store(true);
    m_debugWalks.clear();
    m_debugWalks.waitForDone();
    m_timer.stop();
    // The mounts stay: the file service goes with the client.
    unfollowModel();
}

void FileTransferController::setDeviceModel(const std::shared_ptr<QAbstractItemModel>& model)
{
    if (const std::shared_ptr<QAbstractItemModel> previous = m_model.lock()) {
        unfollowModel();
        onDrivesAboutToReset();
    }
    unmountRemaining();
    m_model = model;
    onDrivesReset();
    if (model)
        followModel(model.get());
}

void FileTransferController::followModel(QAbstractItemModel* model)
{
    m_modelConnections = {
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &FileTransferController::onDrivesAboutToReset),
        connect(model, &QAbstractItemModel::modelReset, this, &FileTransferController::onDrivesReset),
        connect(model, &QAbstractItemModel::rowsInserted, this, &FileTransferController::onDrivesAdded),
        connect(
            model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &FileTransferController::onDrivesAboutToBeRemoved),
        // Its rows cannot be read any more: what was mounted from it goes.
        connect(model, &QObject::destroyed, this,
            [this] {
                unfollowModel();
                unmountRemaining();
            }),
    };
}

void FileTransferController::unfollowModel()
{
    for (const QMetaObject::Connection& connection : m_modelConnections)
        disconnect(connection);
    m_modelConnections.clear();
}

void FileTransferController::unmountRemaining()
{
    const QVector<QUrl> remaining = std::exchange(m_mounted, {});
    for (const QUrl& url : remaining) {
        qCDebug(log_vantor_controller_filetransfer) << "Unregistering:" << url.toLocalFile();
        m_fileService->unmountDirectory(url);
    }
}

void FileTransferController::mountDrive(QAbstractItemModel& model, const QModelIndex& index)
{
    const QString path = model.data(index, kPathRole).toString();
    if (!model.data(index, kIsMigratedRole).toBool()) {
        qCWarning(log_vantor_controller_filetransfer) << "Attempt to register unmigrated device:" << path;
        return;
    }
    const QString name = model.data(index, kShortNameRole).toString();
    const std::int64_t limit = model.data(index, kFileSizeLimitRole).toLongLong();
    if (path.isEmpty()) {
        qCWarning(log_vantor_controller_filetransfer) << "Attempt to register a device without a path:" << name;
        return;
    }
    // Peers see the name as one segment of a path.
    if (!ulvoNfs::isValidEntryName(name)) {
        qCWarning(log_vantor_controller_filetransfer)
            << "Attempt to register device" << path << "under an unfit name:" << name;
        return;
    }
    if (!m_fileService)
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    m_fileService->mountDirectory(url, name, limit);
    if (!m_mounted.contains(url))
        m_mounted.append(url);
    qCDebug(log_vantor_controller_filetransfer) << "Registering:" << path << "as" << name;
}

void FileTransferController::unMountDrive(QAbstractItemModel& model, const QModelIndex& index)
{
    const QString path = model.data(index, kPathRole).toString();
    qCDebug(log_vantor_controller_filetransfer) << "Unregistering:" << path;
    if (path.isEmpty() || !m_fileService)
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    m_fileService->unmountDirectory(url);
    m_mounted.removeAll(url);
}

void FileTransferController::onDrivesAboutToReset()
{
    const std::shared_ptr<QAbstractItemModel> model = m_model.lock();
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(); ++row)
        unMountDrive(*model, model->index(row, 0));
}

void FileTransferController::onDrivesReset()
{
    const std::shared_ptr<QAbstractItemModel> model = m_model.lock();
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(); ++row)
        mountDrive(*model, model->index(row, 0));
}

void FileTransferController::onDrivesAdded(const QModelIndex& parent, int first, int last)
{
    const std::shared_ptr<QAbstractItemModel> model = m_model.lock();
    if (!model)
        return;
    for (int row = first; row <= last; ++row)
        mountDrive(*model, model->index(row, 0, parent));
}

void FileTransferController::onDrivesAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    const std::shared_ptr<QAbstractItemModel> model = m_model.lock();
    if (!model)
        return;
    for (int row = first; row <= last; ++row)
        unMountDrive(*model, model->index(row, 0, parent));
}

void FileTransferController::setActive(const ulvo::refptr<Property>& property, bool active)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get());
    if (twoState && twoState->state() != active)
        twoState->toggle(active);
}

void FileTransferController::updateNetworkState()
{
    if (!m_fileService)
        return;
    setActive(m_transmitting, m_fileService->isTransmitting());
    setActive(m_receiving, m_fileService->isReceiving());
}

void FileTransferController::applyPlayerName()
{
    const ulvo::refptr<Translator> translator
        = m_playerPreference ? m_playerPreference->translator() : ulvo::refptr<Translator>();
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    if (list && m_fileService)
        m_fileService->setHostName(list->string());
}

void FileTransferController::stateChanged(Property* property)
{
    if (property == m_playerPreference.get()) {
        applyPlayerName();
        return;
    }
    if (property != m_debugPrintFolder.get())
        return;
    const QUrl url = UrlTranslator::urlFromState(property->state());
    // Walking a peer's tree costs the peer: only when someone reads the lines.
    if (url.isEmpty() || !log_vantor_controller_filetransfer().isDebugEnabled())
        return;
    startDebugWalk(url);
}

void FileTransferController::startDebugWalk(const QUrl& url)
{
    if (m_debugWalkStop)
        m_debugWalkStop->store(true);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_debugWalkStop = stop;
    m_debugWalks.start([path = walkPathOf(url), limit = m_debugWalkLimit, stop] { walkFolder(path, limit, *stop); });
}

void FileTransferController::waitForDebugWalks()
{
    m_debugWalks.waitForDone();
}
