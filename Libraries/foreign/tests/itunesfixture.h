#pragma once
// iTunes library files written by the test, WAV files made by sox, and a
// real library whose iTunes mirror ("itm.db") is read back with sqlite3.

#include "foreign/itunesupdatejob.h"

#include "librarian/facade/librarian.h"

#include "jobs/framework/progress.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <ThreadWeaver/Queue>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace foreigntest
{

inline QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

struct PlistTrack {
    std::uint64_t id = 0;
    QString name;
    QString artist;
    // A "Location" as iTunes writes it; empty for none.
    QString location;
    std::optional<int> totalTime;
    std::optional<int> rating;
    bool ratingComputed = false;
    // A "Rating" after "Rating Computed".
    std::optional<int> laterRating;
    QString dateAdded;
    // Written as it stands inside the entry's dict.
    QString extra;
};

struct PlistPlaylist {
    QString name;
    QString persistentId;
    QString parentId;
    std::optional<int> distinguishedKind;
    bool folder = false;
    std::optional<bool> visible;
    std::vector<std::uint64_t> items;
};

// "file://localhost" and the path, percent-encoded as iTunes writes it.
inline QString locationOf(const QString& path)
{
    return QStringLiteral("file://localhost") + QString::fromUtf8(QUrl::toPercentEncoding(path, "/"));
}

// A property list in the iTunes library's shape; `playlists` null leaves the key out.
inline QByteArray plist(const std::vector<PlistTrack>& tracks, const std::vector<PlistPlaylist>* playlists)
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n\t<key>Major Version</key><integer>1</integer>\n"
        "\t<key>Application Version</key><string>12.0</string>\n\t<key>Tracks</key>\n\t<dict>\n");
    for (const PlistTrack& track : tracks) {
        xml += QStringLiteral("\t\t<key>%1</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>%1</integer>\n")
                   .arg(track.id);
        if (!track.name.isEmpty())
            xml += QStringLiteral("\t\t\t<key>Name</key><string>%1</string>\n").arg(escaped(track.name));
        if (!track.artist.isEmpty())
            xml += QStringLiteral("\t\t\t<key>Artist</key><string>%1</string>\n").arg(escaped(track.artist));
        if (track.totalTime)
            xml += QStringLiteral("\t\t\t<key>Total Time</key><integer>%1</integer>\n").arg(*track.totalTime);
        if (!track.dateAdded.isEmpty())
            xml += QStringLiteral("\t\t\t<key>Date Added</key><date>%1</date>\n").arg(track.dateAdded);
        if (track.rating)
            xml += QStringLiteral("\t\t\t<key>Rating</key><integer>%1</integer>\n").arg(*track.rating);
        if (track.ratingComputed)
            xml += QStringLiteral("\t\t\t<key>Rating Computed</key><true/>\n");
        if (track.laterRating)
            xml += QStringLiteral("\t\t\t<key>Rating</key><integer>%1</integer>\n").arg(*track.laterRating);
        xml += track.extra;
        if (!track.location.isEmpty())
            xml += QStringLiteral("\t\t\t<key>Location</key><string>%1</string>\n").arg(escaped(track.location));
        xml += QStringLiteral("\t\t</dict>\n");
    }
    xml += QStringLiteral("\t</dict>\n");
    if (playlists) {
        xml += QStringLiteral("\t<key>Playlists</key>\n\t<array>\n");
        for (const PlistPlaylist& list : *playlists) {
            xml += QStringLiteral("\t\t<dict>\n\t\t\t<key>Name</key><string>%1</string>\n").arg(escaped(list.name));
            if (list.distinguishedKind)
                xml += QStringLiteral("\t\t\t<key>Distinguished Kind</key><integer>%1</integer>\n")
                           .arg(*list.distinguishedKind);
            xml += QStringLiteral("\t\t\t<key>Playlist Persistent ID</key><string>%1</string>\n")
                       .arg(list.persistentId);
            if (!list.parentId.isEmpty())
                xml += QStringLiteral("\t\t\t<key>Parent Persistent ID</key><string>%1</string>\n").arg(list.parentId);
            if (list.visible)
                xml += QStringLiteral("\t\t\t<key>Visible</key><%1/>\n").arg(*list.visible ? "true" : "false");
            if (list.folder)
                xml += QStringLiteral("\t\t\t<key>Folder</key><true/>\n");
            xml += QStringLiteral(
                "\t\t\t<key>All Items</key><true/>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n");
            for (const std::uint64_t item : list.items)
                xml += QStringLiteral("\t\t\t\t<dict><key>Track ID</key><integer>%1</integer></dict>\n").arg(item);
            xml += QStringLiteral("\t\t\t</array>\n\t\t</dict>\n");
        }
        xml += QStringLiteral("\t</array>\n");
    }
    xml += QStringLiteral("</dict>\n</plist>\n");
    return xml.toUtf8();
}

// A short tone made by sox.
inline bool makeWav(const QString& path)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"),
        { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
            QStringLiteral("1"), path, QStringLiteral("synth"), QStringLiteral("0.1"), QStringLiteral("sine"),
            QStringLiteral("440") });
    return sox.waitForFinished(30000) && sox.exitCode() == 0;
}

// Every message a job reports, in order.
class MessageSink : public ulvoWeaver::ProgressInterface
{
public:
    void setProgress(const ThreadWeaver::JobPointer&, float progress) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_progress.push_back(progress);
    }
    void setProgressMessage(const ThreadWeaver::JobPointer&, const QString& message) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.append(message);
    }
    QStringList messages() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<float> progress() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_messages;
    std::vector<float> m_progress;
};

// A library in folder/Library, the music in folder/Music, the state map
// with the supported file types.
class MirrorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(library()));
        ASSERT_TRUE(QDir().mkpath(music()));
        ASSERT_TRUE(librarian->addDefaultDevice(library().toStdString()));
    }

    QString library() const { return folder.file(QStringLiteral("Library")); }
    QString music() const { return folder.file(QStringLiteral("Music")); }
    QString song(const QString& name) const { return music() + QLatin1Char('/') + name; }
    QString mirror() const { return library() + QStringLiteral("/itm.db"); }
    QString writePlist(const QByteArray& bytes, const QString& name = QStringLiteral("iTunes Music Library.xml")) const
    {
        return folder.write(name, bytes);
    }

    // Runs an import of the file on a queue of its own; its status.
    ThreadWeaver::JobInterface::Status import(
        const QString& path, MessageSink* sink = nullptr, ITunesUpdateJob::Summary* summary = nullptr)
    {
        const auto job = QSharedPointer<ITunesUpdateJob>::create(librarian, path, map, types);
        if (sink)
            job->setProgressInterface(sink);
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        if (summary)
            *summary = job->summary();
        return job->status();
    }

    QString sql(const QString& statement) const { return testsupport::sqliteWaiting(mirror(), statement); }
    // The whole mirror as text, to compare before and after.
    QString dump() const
    {
        return sql(QStringLiteral("SELECT group_concat(path, '|') FROM Track")) + QLatin1Char('#')
            + sql(QStringLiteral("SELECT group_concat(title || ':' || isFolder, '|') FROM List WHERE type = 1"))
            + QLatin1Char('#') + sql(QStringLiteral("SELECT count(*) FROM ListTrackList"));
    }

    testsupport::TempFolder folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    // The file types the program plays, as it hands them to the imports.
    const QStringList types { ".wav", ".mp3" };
};

} // namespace foreigntest
