#pragma once
// Watches the computer's library file for commits of other processes (a
// tool such as libjobs adding tracks while the window runs): a change of
// the file, once it has been quiet for kSettleMs, has the library's
// OutsideTrackAdditions look for tracks this process did not add, on the
// global thread pool (one look at a time; a change meanwhile asks for one
// more). The librarian then tells its own observers (the shown collection
// is read again) and `tracksAddedElsewhere` comes on this object's thread,
// for the list trees to be read again.
//
// Lives on the main thread.

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

class QFileSystemWatcher;

namespace librarian
{
class Database;
class Librarian;
class OutsideTrackAdditions;
} // namespace librarian

class OutsideChangeWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSettleMs = 300;

    OutsideChangeWatcher(const std::shared_ptr<librarian::Librarian>& librarian,
        const std::shared_ptr<librarian::Database>& database, QObject* parent = nullptr);
    // Waits for a running look.
    ~OutsideChangeWatcher() override;

    // Whether the library file could be watched.
    bool isWatching() const;

signals:
    void tracksAddedElsewhere(int count);

private:
    void onFileChanged();
    void look();

    const std::shared_ptr<librarian::OutsideTrackAdditions> m_additions;
    const QString m_file;
    QFileSystemWatcher* m_watcher;
    QTimer m_settle;
    // A look runs (or is queued) and whether another is wanted after it.
    struct Looks {
        std::atomic<bool> running { false };
        std::atomic<bool> again { false };
    };
    const std::shared_ptr<Looks> m_looks = std::make_shared<Looks>();
};
