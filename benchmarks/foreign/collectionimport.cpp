// The Rekordbox collection XML import of 20 000 TRACKs beside
// QDomDocument::setContent of the same file alone (aim: within 4 times; the
// DOM is most of the work), with the peak resident size after each; the same
// XML imported again (every track found, its cues and loops stored) and the
// Traktor NML import against a mirror that already holds every entry, each at
// 2 000 and 20 000 entries (the reconciliation is linear; a must for the
// Traktor import: at most 12 times the smaller case).
//
// The imports read their files as streams (foreign/formats/xmlstream.h):
// BM_CollectionReadBesideDom reads a Rekordbox XML and a Traktor NML of
// 20 000 and 200 000 entries as the imports do (the check, the outline, the
// entries one at a time) beside a DOM of the same file, each with the
// resident memory it took at its peak (the peak set back before each, from
// /proc/self/status); BM_CollectionImportMemory runs a whole import of
// 20 000 and 200 000 entries (Rekordbox, Traktor, and a Serato library of
// the same files) into an empty mirror, and of 20 000 again into the mirror
// the first made, and reports its peak beside the file's size. Aims: a
// reader's peak within 2 times the file's size, an import of 200 000 entries
// within 512 MB.
#include "foreign/formats/xmlstream.h"
#include "foreign/rekordboxupdatejob.h"
#include "foreign/seratoupdatejob.h"
#include "foreign/traktorupdatejob.h"

#include "seratowriter.h"

#include "devices/ulvodevicehotplugger.h"

#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "ulvo/filefactory.h"
#include "ulvo/freedheap.h"

#include <ThreadWeaver/Queue>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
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

// A line "NAME: N kB" of /proc/self/status, in megabytes.
double statusMegabytes(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0.0;
}

// The resident memory a piece of work took at its peak: the process's peak
// is set back to its current size first (Linux: "5" into clear_refs).
class PeakGrowth
{
public:
    PeakGrowth()
    {
        // What earlier work freed goes back first, or it would be reused unseen.
        ulvoUtils::memory::returnFreedHeap();
        std::ofstream("/proc/self/clear_refs") << "5";
        m_before = statusMegabytes("VmRSS");
    }
    double megabytes() const { return statusMegabytes("VmHWM") - m_before; }

private:
    double m_before = 0.0;
};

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
    Library() { librarian->addDefaultDevice(folder.path().toStdString()); }
    template <typename ImportJob> int run(const QSharedPointer<ImportJob>& job)
    {
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        return job->status();
    }

    // The file types the imports take.
    const QStringList types { ".mp3" };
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
                library.librarian, music.file("rekordbox.xml"), library.map, library.types);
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

// The second of two imports of one file into a fresh mirror, timed; `make`
// gives a job of the file for a library. The time is kept by the number of
// entries, and set beside the time of a tenth as many when that ran.
template <typename Make>
void timeImportAgain(benchmark::State& state, int entries, std::map<int, double>& times, const Make& make)
{
    Clock::duration imported {};
    int status = 0;
    long turns = 0;
    for (auto _ : state) {
        Library library;
        status = library.run(make(library));
        const auto job = make(library);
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
    times[entries] = importMs;
    state.counters["import_ms"] = importMs;
    if (const auto smaller = times.find(entries / 10); smaller != times.end())
        state.counters["over_tenth_size"] = importMs / std::max(smaller->second, 1e-6);
}

// The second import of the same XML: every TRACK matches a mirror track, and
// its cues and loops go into the analysis record that track has.
void BM_RekordBoxXmlAgain(benchmark::State& state)
{
    const Music music(static_cast<int>(state.range(0)));
    writeRekordBox(music);
    static std::map<int, double> times;
    timeImportAgain(state, music.entries(), times, [&music](Library& library) {
        return QSharedPointer<RekordBoxUpdateJob>::create(
            library.librarian, music.file("rekordbox.xml"), library.map, library.types);
    });
}
BENCHMARK(BM_RekordBoxXmlAgain)->Arg(2000)->Arg(20000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// The second import of the same collection: every entry matches a mirror track.
void BM_TraktorImport(benchmark::State& state)
{
    const Music music(static_cast<int>(state.range(0)));
    writeTraktor(music);
    TraktorUpdateJob::Settings settings;
    settings.volumes[QStringLiteral("Music")] = music.root();
    static std::map<int, double> times;
    timeImportAgain(state, music.entries(), times, [&music, &settings](Library& library) {
        return QSharedPointer<TraktorUpdateJob>::create(
            library.librarian, music.file("collection.nml"), library.map, library.types, settings);
    });
}
BENCHMARK(BM_TraktorImport)
    ->Name("TraktorImport")
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// As the imports read: a Rekordbox XML's TRACKs under COLLECTION, or a
// Traktor NML's ENTRYs, each taken whole and let go; the playlists whole.
class EntriesAsTheImportsTake : public foreign::XmlVisitor
{
public:
    explicit EntriesAsTheImportsTake(const char* entry)
        : m_entry(QLatin1String(entry))
    {
    }
    Take start(const foreign::XmlElement& element, int depth) override
    {
        if (depth == 1)
            return Take::Enter;
        if (element.name == QLatin1String("COLLECTION"))
            return Take::Enter;
        if (element.name == m_entry || element.name == QLatin1String("PLAYLISTS"))
            return Take::Whole;
        return Take::Skip;
    }
    void whole(foreign::XmlElement&& element, int) override
    {
        if (element.name == m_entry)
            ++entries;
        else
            playlists = std::move(element);
    }
    long entries = 0;
    std::optional<foreign::XmlElement> playlists;

private:
    const QLatin1String m_entry;
};

// Arg 0: 0 Rekordbox, 1 Traktor; arg 1: entries.
void BM_CollectionReadBesideDom(benchmark::State& state)
{
    const bool traktor = state.range(0) == 1;
    const Music music(static_cast<int>(state.range(1)));
    if (traktor)
        writeTraktor(music);
    else
        writeRekordBox(music);
    const QString path = music.file(traktor ? "collection.nml" : "rekordbox.xml");
    const double fileMb = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
    Clock::duration streamed {};
    Clock::duration dom {};
    double streamPeak = 0.0;
    double domPeak = 0.0;
    long found = 0;
    long turns = 0;
    for (auto _ : state) {
        {
            const PeakGrowth peak;
            const auto started = Clock::now();
            foreign::XmlStream stream;
            EntriesAsTheImportsTake reader(traktor ? "ENTRY" : "TRACK");
            if (!stream.open(path, { QLatin1String("COLLECTION"), QLatin1String("PLAYLISTS") })
                || stream.read(reader) != foreign::XmlStream::Pass::Done) {
                state.SkipWithError("the stream read failed");
                break;
            }
            found = reader.entries;
            streamed += Clock::now() - started;
            streamPeak = std::max(streamPeak, peak.megabytes());
        }
        {
            const PeakGrowth peak;
            const auto started = Clock::now();
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            QDomDocument document;
            benchmark::DoNotOptimize(document.setContent(&file));
            dom += Clock::now() - started;
            domPeak = std::max(domPeak, peak.megabytes());
        }
        ++turns;
        state.SetIterationTime(std::chrono::duration<double>(streamed).count() / static_cast<double>(turns));
    }
    if (found != state.range(1))
        state.SkipWithError("the stream read missed entries");
    state.counters["file_mb"] = fileMb;
    state.counters["stream_ms"] = ms(streamed) / static_cast<double>(std::max(turns, 1L));
    state.counters["dom_ms"] = ms(dom) / static_cast<double>(std::max(turns, 1L));
    state.counters["stream_peak_mb"] = streamPeak;
    state.counters["dom_peak_mb"] = domPeak;
    state.counters["stream_peak_over_file"] = streamPeak / std::max(fileMb, 1e-6);
    state.counters["dom_peak_over_file"] = domPeak / std::max(fileMb, 1e-6);
}
BENCHMARK(BM_CollectionReadBesideDom)
    ->Args({ 0, 20000 })
    ->Args({ 0, 200000 })
    ->Args({ 1, 20000 })
    ->Args({ 1, 200000 })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The computer's Serato library of the same files (the Music folder
// "serato"): a record of the fields the Traktor entries hold, and one crate
// of every tenth track.
void writeSerato(const Music& music)
{
    seratotest::Library library;
    std::vector<QString> crate;
    for (int i = 0; i < music.entries(); ++i) {
        const QString path = music.path(i).mid(1);
        library.database += seratotest::track(path,
            { { "tsng", QStringLiteral("Track %1").arg(i) }, { "tart", QStringLiteral("Artist %1").arg(i % 300) },
                { "talb", QStringLiteral("Album %1").arg(i % 900) }, { "tbit", "320.0kbps" }, { "tlen", "03:20.00" },
                { "tbpm", "124.50" }, { "tkey", "Am" } });
        if (i % 10 == 0)
            crate.push_back(path);
    }
    library.crates = { { QStringLiteral("All"), crate } };
    library.write(music.file("serato"));
}

int runSerato(Library& library, const Music& music)
{
    ulvoDeviceHotPlugger::Options options;
    options.watchSystem = false;
    const auto drives = std::make_shared<ulvoDeviceHotPlugger>(options);
    const auto job = QSharedPointer<SeratoUpdateJob>::create(library.librarian, library.map, library.types, drives);
    job->setMusicFolder(music.file("serato").toStdString());
    return library.run(job);
}

// A whole import of 20 000 and 200 000 entries into an empty mirror (0:
// Rekordbox, 1: Traktor, 2: Serato), or (third argument 1) the same import
// again into the mirror the first made, every entry found: its peak
// resident growth (the parsed tracks and their records included) beside the
// file.
void BM_CollectionImportMemory(benchmark::State& state)
{
    const bool traktor = state.range(0) == 1;
    const bool serato = state.range(0) == 2;
    const bool again = state.range(2) == 1;
    const Music music(static_cast<int>(state.range(1)));
    if (serato)
        writeSerato(music);
    else if (traktor)
        writeTraktor(music);
    else
        writeRekordBox(music);
    const QString path
        = serato ? music.file("serato/_Serato_/database V2") : music.file(traktor ? "collection.nml" : "rekordbox.xml");
    TraktorUpdateJob::Settings settings;
    settings.volumes[QStringLiteral("Music")] = music.root();
    const auto importInto = [&](Library& library) {
        if (serato)
            return runSerato(library, music);
        if (traktor)
            return library.run(QSharedPointer<TraktorUpdateJob>::create(
                library.librarian, path, library.map, library.types, settings));
        return library.run(
            QSharedPointer<RekordBoxUpdateJob>::create(library.librarian, path, library.map, library.types));
    };
    double peakMb = 0.0;
    Clock::duration imported {};
    int status = 0;
    for (auto _ : state) {
        Library library;
        if (again && (status = importInto(library)) != 4)
            break;
        const PeakGrowth peak;
        const auto started = Clock::now();
        status = importInto(library);
        imported = Clock::now() - started;
        peakMb = peak.megabytes();
        state.SetIterationTime(std::chrono::duration<double>(imported).count());
    }
    if (status != 4)
        state.SkipWithError("the import did not succeed");
    const double fileMb = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
    state.counters["file_mb"] = fileMb;
    state.counters["import_ms"] = ms(imported);
    state.counters["peak_mb"] = peakMb;
    state.counters["peak_over_file"] = peakMb / std::max(fileMb, 1e-6);
}
BENCHMARK(BM_CollectionImportMemory)
    ->Args({ 0, 20000, 0 })
    ->Args({ 1, 20000, 0 })
    ->Args({ 2, 20000, 0 })
    ->Args({ 0, 200000, 0 })
    ->Args({ 1, 200000, 0 })
    ->Args({ 2, 200000, 0 })
    ->Args({ 0, 20000, 1 })
    ->Args({ 1, 20000, 1 })
    ->Args({ 2, 20000, 1 })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace collectionbench
