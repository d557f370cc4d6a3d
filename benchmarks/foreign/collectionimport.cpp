// The Rekordbox collection XML import of 20 000 TRACKs beside
// QDomDocument::setContent of the same file alone (aim: within 4 times; the
// DOM is most of the work), with the peak resident size after each; and the
// Traktor NML import against a mirror that already holds every entry, at
// 2 000 and 20 000 entries (a must: at most 12 times the smaller case, the
// reconciliation is linear).
#include "foreign/rekordboxupdatejob.h"
#include "foreign/traktorupdatejob.h"

#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"

#include "ulvo/filefactory.h"

#include <ThreadWeaver/Queue>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <map>
#include <memory>

// Named: the benchmarks are built in batches with their neighbours.
namespace collectionbench
{

using Clock = std::chrono::steady_clock;

double ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Empty files (the tag pass finds nothing to read) in folders of 1000.
class Music
{
public:
    explicit Music(int entries)
        : m_entries(entries)
    {
        for (int i = 0; i < entries; ++i) {
            if (i % 1000 == 0)
                QDir().mkpath(folder(i));
            QFile(path(i)).open(QIODevice::WriteOnly);
        }
    }
    QString root() const { return m_folder.path() + QStringLiteral("/Music"); }
    QString folder(int i) const { return root() + QStringLiteral("/%1").arg(i / 1000); }
    QString path(int i) const { return folder(i) + QStringLiteral("/track %1.mp3").arg(i); }
    QString file(const char* name) const { return m_folder.path() + QLatin1Char('/') + QLatin1String(name); }
    int entries() const { return m_entries; }

private:
    QTemporaryDir m_folder;
    int m_entries;
};

struct Library {
    Library()
    {
        librarian->addDefaultDevice(folder.path().toStdString());
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialState(0, 0, QStringList { ".mp3" }, 0, false), true);
    }
    template <typename ImportJob> int run(const QSharedPointer<ImportJob>& job)
    {
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        return job->status();
    }

    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
};

void writeRekordBox(const Music& music)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n<COLLECTION>\n";
    for (int i = 0; i < music.entries(); ++i)
        xml += QStringLiteral("<TRACK TrackID=\"%1\" Name=\"Track %1\" Artist=\"Artist %2\" Album=\"Album %3\" "
                              "Genre=\"House\" TotalTime=\"%4\" AverageBpm=\"124.00\" Rating=\"153\" "
                              "DateAdded=\"2015-03-01\" Tonality=\"Am\" SampleRate=\"44100\" "
                              "Location=\"file://localhost%5\"><TEMPO Inizio=\"0.1\" Bpm=\"124.00\"/>"
                              "<POSITION_MARK Num=\"0\" Start=\"1.5\" Red=\"40\" Green=\"226\" Blue=\"20\"/>"
                              "<POSITION_MARK Num=\"-1\" Start=\"10\" End=\"14\"/></TRACK>\n")
                   .arg(i)
                   .arg(i % 300)
                   .arg(i % 900)
                   .arg(180 + i % 60)
                   .arg(QString::fromUtf8(QUrl::toPercentEncoding(music.path(i), "/")))
                   .toUtf8();
    xml += "</COLLECTION>\n<PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\">";
    for (int list = 0; list < music.entries() / 100; ++list) {
        xml += QStringLiteral("<NODE Type=\"1\" Name=\"List %1\">").arg(list).toUtf8();
        for (int item = 0; item < 50; ++item)
            xml += QStringLiteral("<TRACK Key=\"%1\"/>").arg((list * 100 + item * 2) % music.entries()).toUtf8();
        xml += "</NODE>";
    }
    xml += "</NODE></PLAYLISTS>\n</DJ_PLAYLISTS>\n";
    QFile file(music.file("rekordbox.xml"));
    file.open(QIODevice::WriteOnly);
    file.write(xml);
}

void BM_RekordBoxXmlBesideDom(benchmark::State& state)
{
    const Music music(static_cast<int>(state.range(0)));
    writeRekordBox(music);
    Clock::duration imported {};
    Clock::duration dom {};
    double domPeak = 0.0;
    double importPeak = 0.0;
    int status = 0;
    long turns = 0;
    for (auto _ : state) {
        {
            const auto started = Clock::now();
            QFile file(music.file("rekordbox.xml"));
            file.open(QIODevice::ReadOnly);
            QDomDocument document;
            benchmark::DoNotOptimize(document.setContent(&file));
            dom += Clock::now() - started;
            domPeak = peakMegabytes();
        }
        {
            Library library;
            const auto job = QSharedPointer<RekordBoxUpdateJob>::create(
                library.librarian, music.file("rekordbox.xml"), library.map);
            const auto started = Clock::now();
            status = library.run(job);
            imported += Clock::now() - started;
            importPeak = peakMegabytes();
        }
        ++turns;
        state.SetIterationTime(std::chrono::duration<double>(imported).count() / static_cast<double>(turns));
    }
    if (status != 4)
        state.SkipWithError("the import did not succeed");
    const double importMs = ms(imported) / static_cast<double>(turns);
    const double domMs = ms(dom) / static_cast<double>(turns);
    state.counters["import_ms"] = importMs;
    state.counters["dom_alone_ms"] = domMs;
    state.counters["import_over_dom"] = importMs / std::max(domMs, 1e-6);
    state.counters["peak_mb_after_dom"] = domPeak;
    state.counters["peak_mb_after_import"] = importPeak;
}
BENCHMARK(BM_RekordBoxXmlBesideDom)->Arg(20000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void writeTraktor(const Music& music)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\">"
                     "<HEAD COMPANY=\"www.native-instruments.com\" PROGRAM=\"Traktor\"/>\n";
    xml += QStringLiteral("<COLLECTION ENTRIES=\"%1\">\n").arg(music.entries()).toUtf8();
    for (int i = 0; i < music.entries(); ++i)
        xml += QStringLiteral("<ENTRY TITLE=\"Track %1\" ARTIST=\"Artist %2\" AUDIO_ID=\"AbC%1\">"
                              "<LOCATION DIR=\"/:%3/:\" FILE=\"track %1.mp3\" VOLUME=\"Music\"/>"
                              "<ALBUM TITLE=\"Album %4\" TRACK=\"3\"/><INFO BITRATE=\"320000\" RANKING=\"204\" "
                              "PLAYTIME=\"200\" IMPORT_DATE=\"2020/1/2\"/><TEMPO BPM=\"124.5\"/>"
                              "<MUSICAL_KEY VALUE=\"21\"/></ENTRY>\n")
                   .arg(i)
                   .arg(i % 300)
                   .arg(i / 1000)
                   .arg(i % 900)
                   .toUtf8();
    xml += "</COLLECTION>\n<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"1\">"
           "<NODE TYPE=\"PLAYLIST\" NAME=\"All\"><PLAYLIST>";
    for (int i = 0; i < music.entries(); i += 10)
        xml += QStringLiteral("<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"Music/:%1/:track %2.mp3\"/></ENTRY>")
                   .arg(i / 1000)
                   .arg(i)
                   .toUtf8();
    xml += "</PLAYLIST></NODE></SUBNODES></NODE></PLAYLISTS></NML>\n";
    QFile file(music.file("collection.nml"));
    file.open(QIODevice::WriteOnly);
    file.write(xml);
}

std::map<int, double>& traktorTimes()
{
    static std::map<int, double> times;
    return times;
}

// The second import of the same collection: every entry matches a mirror track.
void BM_TraktorImport(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    const Music music(entries);
    writeTraktor(music);
    TraktorUpdateJob::Settings settings;
    settings.volumes[QStringLiteral("Music")] = music.root();
    Clock::duration imported {};
    int status = 0;
    long turns = 0;
    for (auto _ : state) {
        Library library;
        status = library.run(QSharedPointer<TraktorUpdateJob>::create(
            library.librarian, music.file("collection.nml"), library.map, settings));
        const auto job = QSharedPointer<TraktorUpdateJob>::create(
            library.librarian, music.file("collection.nml"), library.map, settings);
        const auto started = Clock::now();
        status = status == 4 ? library.run(job) : status;
        imported += Clock::now() - started;
        if (job->summary().found != static_cast<std::size_t>(entries))
            status = 0;
        ++turns;
        state.SetIterationTime(std::chrono::duration<double>(imported).count() / static_cast<double>(turns));
    }
    if (status != 4)
        state.SkipWithError("the import did not succeed or matched too few");
    const double importMs = ms(imported) / static_cast<double>(turns);
    traktorTimes()[entries] = importMs;
    state.counters["import_ms"] = importMs;
    if (const auto smaller = traktorTimes().find(entries / 10); smaller != traktorTimes().end())
        state.counters["over_tenth_size"] = importMs / std::max(smaller->second, 1e-6);
}
BENCHMARK(BM_TraktorImport)
    ->Name("TraktorImport")
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace collectionbench
