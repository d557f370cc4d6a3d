#include "library/librarycontrol/outsidechangewatcher.h"

#include "librarian/facade/outsidetrackadditions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

OutsideChangeWatcher::OutsideChangeWatcher(const std::shared_ptr<librarian::Librarian>& librarian,
    const std::shared_ptr<librarian::Database>& database, QObject* parent)
    : QObject(parent)
    , m_additions(librarian::OutsideTrackAdditions::watch(librarian, database))
    , m_file(m_additions ? QString::fromStdString(m_additions->file()) : QString())
    , m_watcher(new QFileSystemWatcher(this))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &OutsideChangeWatcher::look);
    if (!m_file.isEmpty() && QFileInfo::exists(m_file))
        m_watcher->addPath(m_file);
    // SQLite's journal comes and goes in the folder with each commit.
    if (!m_file.isEmpty())
        m_watcher->addPath(QFileInfo(m_file).absolutePath());
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &OutsideChangeWatcher::onFileChanged);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &OutsideChangeWatcher::onFileChanged);
}

OutsideChangeWatcher::~OutsideChangeWatcher()
{
    m_looks->again.store(false);
    while (m_looks->running.load())
        QThread::msleep(5);
}

bool OutsideChangeWatcher::isWatching() const
{
    return m_additions && !m_watcher->files().isEmpty();
}

void OutsideChangeWatcher::onFileChanged()
{
    // A file replaced by a rename is watched again.
    if (!m_file.isEmpty() && !m_watcher->files().contains(m_file) && QFileInfo::exists(m_file))
        m_watcher->addPath(m_file);
    m_settle.start();
}

void OutsideChangeWatcher::look()
{
    if (!m_additions)
        return;
    if (m_looks->running.exchange(true)) {
        m_looks->again.store(true);
        return;
    }
    const std::shared_ptr<librarian::OutsideTrackAdditions> additions = m_additions;
    const std::shared_ptr<Looks> looks = m_looks;
    const QPointer<OutsideChangeWatcher> self(this);
    QThreadPool::globalInstance()->start([additions, looks, self] {
        for (;;) {
            looks->again.store(false);
            const std::size_t told = additions->check().size();
            if (told > 0)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, told] {
                        if (self)
                            emit self->tracksAddedElsewhere(static_cast<int>(told));
                    },
                    Qt::QueuedConnection);
            if (looks->again.load())
                continue;
            looks->running.store(false);
            // A change told between the look and the release is looked at here.
            if (!looks->again.load() || looks->running.exchange(true))
                break;
        }
    });
}
