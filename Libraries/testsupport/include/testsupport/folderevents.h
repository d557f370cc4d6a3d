#pragma once
// What happens in some folders, counted (inotify): the moments a kill test
// kills a writer at. Only the kinds inotify never merges are counted
// (creations, removals, moves, closes after writing): it merges a repeated
// write that the reader has not read yet, so a count of writes differs from
// run to run with the machine's load. Folders that appear later are watched
// once they exist.

#include <QString>
#include <QStringList>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <utility>

namespace testsupport
{

class FolderEvents
{
public:
    explicit FolderEvents(const QStringList& folders, QStringList later = {})
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_later(std::move(later))
    {
        for (const QString& folder : folders)
            watch(folder);
    }
    ~FolderEvents() { ::close(m_fd); }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    bool valid() const { return m_fd >= 0; }
    // Waits up to `milliseconds` for events; the count so far.
    int count(int milliseconds)
    {
        for (auto it = m_later.begin(); it != m_later.end();)
            it = watch(*it) ? m_later.erase(it) : it + 1;
        pollfd waiting { m_fd, POLLIN, 0 };
        if (::poll(&waiting, 1, milliseconds) > 0) {
            alignas(inotify_event) char buffer[64 * 1024];
            for (;;) {
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    ++m_count;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
        }
        return m_count;
    }

private:
    bool watch(const QString& folder)
    {
        return ::inotify_add_watch(m_fd, folder.toStdString().c_str(),
                   IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE)
            >= 0;
    }

    int m_fd;
    QStringList m_later;
    int m_count = 0;
};

} // namespace testsupport
