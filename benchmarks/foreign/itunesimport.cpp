// The iTunes import into an empty mirror beside a bare stream-reader pass
// over the same file, in turns in one run: the import is two streamed passes
// plus the mirror's writes and the tag pass (aim: within 15 times the bare
// pass). The same import at ten times the entries (aim: at most 12 times the
// smaller one's time: the reconciliation is a sorted merge).
#include "foreign/itunesupdatejob.h"

#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "ulvo/filefactory.h"

#include <ThreadWeaver/Queue>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

namespace
{

using Clock = std::chrono::steady_clock;

// Empty files (the tag pass finds nothing to read) and their library file;
// one playlist per 100 entries, 50 items each.
class Library
{
public:
    explicit Library(int entries)
    {
        const QString music = m_folder.path() + "/Music";
        QDir().mkpath(music);
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                         "\t<key>Major Version</key><integer>1</integer>\n\t<key>Tracks</key>\n\t<dict>\n";
        for (int i = 1; i <= entries; ++i) {
            const QString path = music + QStringLiteral("/%1/track %2.mp3").arg(i / 1000).arg(i);
            if (i % 1000 == 0 || i == 1)
                QDir().mkpath(music + QStringLiteral("/%1").arg(i / 1000));
            QFile(path).open(QIODevice::WriteOnly);
            xml += QStringLiteral("\t\t<key>%1</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>%1</integer>\n"
                                  "\t\t\t<key>Name</key><string>Track %1</string>\n"
                                  "\t\t\t<key>Artist</key><string>Artist %2</string>\n"
                                  "\t\t\t<key>Album</key><string>Album %3</string>\n"
                                  "\t\t\t<key>Genre</key><string>House</string>\n"
                                  "\t\t\t<key>Total Time</key><integer>%4</integer>\n"
                                  "\t\t\t<key>Year</key><integer>2015</integer>\n"
                                  "\t\t\t<key>Date Added</key><date>2015-03-01T10:20:30Z</date>\n"
                                  "\t\t\t<key>Rating</key><integer>60</integer>\n"
                                  "\t\t\t<key>Location</key><string>file://localhost%5</string>\n\t\t</dict>\n")
                       .arg(i)
                       .arg(i % 300)
                       .arg(i % 900)
                       .arg(180000 + i % 60000)
                       .arg(QString::fromUtf8(QUrl::toPercentEncoding(path, "/")))
                       .toUtf8();
        }
        xml += "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
        for (int list = 0; list < entries / 100; ++list) {
            xml += QStringLiteral("\t\t<dict>\n\t\t\t<key>Name</key><string>List %1</string>\n"
                                  "\t\t\t<key>Playlist Persistent ID</key><string>P%1</string>\n"
                                  "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n")
                       .arg(list)
                       .toUtf8();
            for (int item = 0; item < 50; ++item)
                xml += QStringLiteral("\t\t\t\t<dict><key>Track ID</key><integer>%1</integer></dict>\n")
                           .arg(1 + (list * 100 + item * 2) % entries)
                           .toUtf8();
            xml += "\t\t\t</array>\n\t\t</dict>\n";
        }
        xml += "\t</array>\n</dict>\n</plist>\n";
        QFile file(plist());
        file.open(QIODevice::WriteOnly);
        file.write(xml);
    }

    QString plist() const { return m_folder.path() + "/iTunes Music Library.xml"; }

    // One import into a fresh, empty library; its time and status.
    Clock::duration import(int& status) const
    {
        QTemporaryDir library;
        auto librarian = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        librarian->addDefaultDevice(library.path().toStdString());
        ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
        const auto job = QSharedPointer<ITunesUpdateJob>::create(librarian, plist(), map, QStringList { ".mp3" });
        const auto started = Clock::now();
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        const auto took = Clock::now() - started;
        status = job->status();
        return took;
    }

    // A bare stream-reader pass over the file.
    Clock::duration bare() const
    {
        const auto started = Clock::now();
        QFile file(plist());
        file.open(QIODevice::ReadOnly);
        QXmlStreamReader reader(&file);
        while (!reader.atEnd())
            reader.readNext();
        benchmark::DoNotOptimize(reader.hasError());
        return Clock::now() - started;
    }

private:
    QTemporaryDir m_folder;
};

double ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::map<int, double>& importTimes()
{
    static std::map<int, double> times;
    return times;
}

void BM_ITunesImportBesideBareReader(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    const Library library(entries);
    Clock::duration imported {};
    Clock::duration bare {};
    int status = 0;
    long turns = 0;
    for (auto _ : state) {
        // In turns: the order alternates so that the load weighs on both alike.
        if (turns % 2 == 0) {
            imported += library.import(status);
            bare += library.bare();
        } else {
            bare += library.bare();
            imported += library.import(status);
        }
        ++turns;
        state.SetIterationTime(std::chrono::duration<double>(imported).count() / static_cast<double>(turns));
    }
    if (status != 4)
        state.SkipWithError("the import did not succeed");
    const double importMs = ms(imported) / static_cast<double>(turns);
    const double bareMs = ms(bare) / static_cast<double>(turns);
    importTimes()[entries] = importMs;
    state.counters["import_ms"] = importMs;
    state.counters["bare_reader_ms"] = bareMs;
    state.counters["import_over_bare_reader"] = importMs / std::max(bareMs, 1e-6);
    if (const auto smaller = importTimes().find(entries / 10); smaller != importTimes().end())
        state.counters["over_tenth_size"] = importMs / std::max(smaller->second, 1e-6);
}
BENCHMARK(BM_ITunesImportBesideBareReader)->Arg(20000)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
// One turn: the larger case is the cost of a first start with a large library.
BENCHMARK(BM_ITunesImportBesideBareReader)->Arg(200000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
