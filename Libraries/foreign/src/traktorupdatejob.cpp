#include "foreign/traktorupdatejob.h"

#include "foreign/formats/filelocation.h"

#include "foreign/albumartpass.h"
#include "foreign/foreigncues.h"
#include "foreign/foreigntempo.h"
#include "foreign/foreignlogging.h"
#include "foreign/supportedfiletypes.h"
#include "foreign/formats/xmlstream.h"
#include "formats/xmlreadahead.h"
#include "foreign/mirrorlock.h"
#include "foreign/refusedlist.h"

#include "libjobs/libraryjobconventions.h"
#include "libjobs/updatetracksmetadatajob.h"

#include "library/libraryaccess/trackfilereader.h"

#include "librarian/database.h"
#include "librarian/database/transaction.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"

#include "trackdata/metadata/metadata.h"

#include "ulvo/key.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <functional>
#include <cmath>
#include <optional>
#include <system_error>

namespace
{

constexpr int kFirstReadableVersion = 19;
// Entries named in the one line about the files whose rates are not known.
constexpr std::size_t kRateUnknownNamed = 5;

std::optional<int> toInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<double> toDouble(const QString& text)
{
    bool ok = false;
    // Traktor writes a point whatever the locale.
    const double value = QLocale::c().toDouble(text, &ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// "2024/1/31" as local midnight in seconds since 1970.
std::optional<long long> nmlDate(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() < 3)
        return std::nullopt;
    const QDate date(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
}

const QLatin1String kNml("NML");
const QLatin1String kHead("HEAD");
const QLatin1String kCollection("COLLECTION");
const QLatin1String kPlaylists("PLAYLISTS");
const QLatin1String kEntry("ENTRY");
const QLatin1String kNode("NODE");
const QLatin1String kSubnodes("SUBNODES");

// An attribute of an element that may be missing: empty then, as of a null DOM element.
QString attributeOf(const foreign::XmlElement* element, const char* name)
{
    return element ? element->attribute(QLatin1String(name)) : QString();
}

void setText(librarian::MetaDataTextColumn& column, const foreign::XmlElement* element, const char* name)
{
    if (element && element->hasAttribute(QLatin1String(name)))
        column.setValue(element->attribute(QLatin1String(name)).toStdString());
}

// The first pass after the check: the attributes of NML, HEAD and
// COLLECTION (each the root itself, else the root's first child of that
// name, else the first anywhere) and the playlist tree, kept whole (names
// and keys: small beside the collection).
class Outline : public foreign::XmlVisitor
{
public:
    explicit Outline(const foreign::XmlStream& stream)
        : m_nml(stream.place(kNml).rootChildOrAnywhere())
        , m_head(stream.place(kHead).rootChildOrAnywhere())
        , m_collection(stream.place(kCollection).rootChildOrAnywhere())
        , m_playlists(stream.place(kPlaylists).rootChildOrAnywhere())
    {
    }
    // Every element is entered: a named one may lie anywhere.
    Take start(const foreign::XmlElement& element, int) override
    {
        if (!m_building.empty()) {
            // Inside the playlists: the tree grows by every element.
            foreign::XmlElement& parent = *m_building.back();
            parent.children.push_back(element);
            m_building.push_back(&parent.children.back());
        } else if (element.ordinal == m_playlists) {
            playlists = element;
            m_building.push_back(&*playlists);
        }
        if (element.ordinal == m_nml)
            nml = element;
        if (element.ordinal == m_head)
            head = element;
        if (element.ordinal == m_collection)
            collection = element;
        return Take::Enter;
    }
    void end(int) override
    {
        if (!m_building.empty())
            m_building.pop_back();
    }

    // Their elements without children; the playlists' whole.
    std::optional<foreign::XmlElement> nml;
    std::optional<foreign::XmlElement> head;
    std::optional<foreign::XmlElement> collection;
    std::optional<foreign::XmlElement> playlists;

private:
    const std::int64_t m_nml;
    const std::int64_t m_head;
    const std::int64_t m_collection;
    const std::int64_t m_playlists;
    // The open elements of the playlist tree being built, its root first.
    std::vector<foreign::XmlElement*> m_building;
};

// The collection's ENTRY children one at a time, each taken whole.
class Entries : public foreign::XmlVisitor
{
public:
    // `visit` answers false to end the pass.
    Entries(std::int64_t collection, std::function<bool(const foreign::XmlElement&)> visit)
        : m_collection(collection)
        , m_visit(std::move(visit))
    {
    }
    Take start(const foreign::XmlElement& element, int depth) override
    {
        if (m_collectionDepth > 0)
            return depth == m_collectionDepth + 1 && element.name == kEntry ? Take::Whole : Take::Skip;
        if (element.ordinal == m_collection) {
            m_collectionDepth = depth;
            return Take::Enter;
        }
        // The collection may lie anywhere: only what cannot hold it is skipped.
        return element.ordinal < m_collection ? Take::Enter : Take::Skip;
    }
    void whole(foreign::XmlElement&& entry, int) override { m_stopped = m_stopped || !m_visit(entry); }
    void end(int depth) override
    {
        if (depth == m_collectionDepth)
            m_collectionDepth = 0;
    }
    bool shouldStop() const override { return m_stopped; }
    void warning(const QString& text) override { qCWarning(log_vantor_traktor).noquote() << text; }

private:
    const std::int64_t m_collection;
    const std::function<bool(const foreign::XmlElement&)> m_visit;
    int m_collectionDepth = 0;
    bool m_stopped = false;
};

void takeImportedColumns(const librarian::PerformanceData& imported, librarian::PerformanceData& record)
{
    record._hasTraktorValues.setValue(true);
    if (!imported._quickCues.isNull())
        record._quickCues.setValue(imported._quickCues.getValue());
    if (!imported._loops.isNull())
        record._loops.setValue(imported._loops.getValue());
}

} // namespace

const std::array<int, 24> TraktorUpdateJob::kTraktorKeyIdToSolvaneKeyId { 0, 21, 7, 16, 2, 23, 9, 18, 4, 13, 11, 20, 6,
    15, 1, 22, 8, 17, 3, 12, 10, 19, 5, 14 };

// What one ENTRY gives.
struct TraktorUpdateJob::Entry {
    std::shared_ptr<librarian::Track> track = std::make_shared<librarian::Track>();
    std::shared_ptr<librarian::PerformanceData> performanceData;
    std::string path;
    // The file's tags were read here: the tag pass has nothing left to read.
    bool tagsRead = false;
    // Its cues and loops were left as they were: the file's rate is not known.
    bool rateUnknown = false;
};

TraktorUpdateJob::TraktorUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian, const QString& nmlPath,
    ulvo::refptr<StateMap> stateMap, QStringList supportedFileTypes)
    : TraktorUpdateJob(librarian, nmlPath, std::move(stateMap), std::move(supportedFileTypes), Settings())
{
}

TraktorUpdateJob::TraktorUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian, const QString& nmlPath,
    ulvo::refptr<StateMap> stateMap, QStringList supportedFileTypes, Settings settings)
    : m_librarian(librarian)
    , m_path(nmlPath)
    , m_stateMap(std::move(stateMap))
    , m_supportedFileTypes(std::move(supportedFileTypes))
    , m_settings(std::move(settings))
{
    setStatus(Status_New);
}

TraktorUpdateJob::~TraktorUpdateJob() = default;

int TraktorUpdateJob::keyIndexOfTraktorKey(int value)
{
    const auto found = std::find(kTraktorKeyIdToSolvaneKeyId.begin(), kTraktorKeyIdToSolvaneKeyId.end(), value);
    return found == kTraktorKeyIdToSolvaneKeyId.end()
        ? -1
        : static_cast<int>(std::distance(kTraktorKeyIdToSolvaneKeyId.begin(), found));
}

void TraktorUpdateJob::requestAbort()
{
    Job::requestAbort();
    m_albumArt.requestAbort();
}

bool TraktorUpdateJob::aborted() const
{
    return shouldAbort(m_self).load();
}

TraktorUpdateJob::Summary TraktorUpdateJob::summary() const
{
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    return m_summary;
}

void TraktorUpdateJob::warn(const QString& message) const
{
    qCWarning(log_vantor_traktor).noquote() << message;
}

void TraktorUpdateJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    m_self = self;
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    std::optional<librarian::Librarian::ImportRunning> importRunning;
    if (librarian)
        importRunning.emplace(*librarian);
    {
        const ScopedDriveUse drive(*this, self, m_path.toStdString());
        setStatus(Status_Running);
        if (librarian)
            process(*librarian);
    }
    if (status() == Status_Running)
        setStatus(Status_Success);
    m_self.reset();
}

void TraktorUpdateJob::process(librarian::Librarian& librarian)
{
    m_trackIdByPath.clear();
    m_albumArt.clear();
    m_tracksAdded = 0;
    m_folderPath.clear();
    m_entryEstimate = 0;
    m_playlistEstimate = 0;
    std::vector<QString> drives;
    for (const std::shared_ptr<librarian::Device>& device : librarian.getDevices())
        if (device)
            drives.push_back(QString::fromStdString(device->getPath()));
    m_volumes = std::make_unique<TraktorVolumes>(m_settings.volumes, std::move(drives));

    foreign::XmlStream stream;
    if (!openDocument(stream)) {
        setStatus(Status_Failed);
        return;
    }
    // One import into the mirror at a time, also across processes.
    std::string why;
    const std::unique_ptr<librarian::LibraryWriterLock> lock = foreign::lockMirror(librarian.getTraktorDatabase(), why);
    if (!lock) {
        setError(QStringLiteral("Traktor collection not imported"),
            QStringLiteral("The collection %1 was not imported: %2").arg(m_path, QString::fromStdString(why)));
        setStatus(Status_Failed);
        return;
    }
    Outline outline(stream);
    if (stream.read(outline) != foreign::XmlStream::Pass::Done) {
        readFailed(stream.error());
        setStatus(Status_Failed);
        return;
    }
    const foreign::XmlElement* nml = outline.nml ? &*outline.nml : nullptr;
    if (toInt(attributeOf(nml, "VERSION")).value_or(0) < kFirstReadableVersion) {
        m_versionIncompatible = true;
        if (m_settings.versionRefused)
            m_settings.versionRefused();
        setError(QStringLiteral("Traktor collection not imported"),
            QStringLiteral("The collection %1 is of a version older than Traktor 2").arg(m_path));
        setStatus(Status_Failed);
        return;
    }
    const foreign::XmlElement* head = outline.head ? &*outline.head : nullptr;
    const QString company = attributeOf(head, "COMPANY");
    const QString program = attributeOf(head, "PROGRAM");
    if (company != m_settings.company || program != QLatin1String("Traktor")) {
        warn(QStringLiteral("Not an official Native Instruments Traktor NML file. Provided details, Company : %1 "
                            "Program : %2")
                 .arg(company, program));
        setError(QStringLiteral("Traktor collection not imported"),
            QStringLiteral("The collection %1 was not written by Traktor (company \"%2\", program \"%3\")")
                .arg(m_path, company, program));
        setStatus(Status_Failed);
        return;
    }
    const foreign::XmlElement* playlists = outline.playlists ? &*outline.playlists : nullptr;
    estimate(outline.collection ? &*outline.collection : nullptr, playlists);
    if (!loadMirror(librarian)) {
        notImported(QStringLiteral("its mirror's tracks could not be read"));
        return;
    }
    m_prior.clear();
    m_referenced.clear();
    const bool kept = importAll(librarian, stream, stream.place(kCollection).rootChildOrAnywhere(), playlists);
    m_newTracks.clear();
    m_newTracksUnread.clear();
    m_newTrackBytes.clear();
    m_matched.clear();
    m_matchedIds.clear();
    m_matchedUnread.clear();
    m_matchedEachBytes.clear();
    m_pathToId = {};
    if (!kept) {
        // Nothing of the run stays: neither do its changes in memory nor its counts.
        m_prior.restore();
        m_referenced.clear();
        m_albumArt.clear();
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary = Summary();
        return;
    }
    if (status() == Status_Running)
        updateAlbumArt();
}

bool TraktorUpdateJob::openDocument(foreign::XmlStream& stream)
{
    const foreign::XmlRead read = stream.open(m_path, { kNml, kHead, kCollection, kPlaylists });
    switch (read.problem) {
    case foreign::XmlProblem::None:
        return true;
    case foreign::XmlProblem::Missing:
        warn(QStringLiteral("File does not exist. Exiting."));
        break;
    case foreign::XmlProblem::Unreadable:
        warn(QStringLiteral("Cannot open file. Exiting. ") + read.error);
        break;
    case foreign::XmlProblem::Malformed:
        warn(QStringLiteral("Error reading file contents : ") + read.error);
        break;
    }
    setError(QStringLiteral("Traktor collection not imported"), read.error);
    return false;
}

void TraktorUpdateJob::readFailed(const QString& error)
{
    warn(QStringLiteral("Error reading file contents : ") + error);
    setError(QStringLiteral("Traktor collection not imported"), error);
}

void TraktorUpdateJob::estimate(const foreign::XmlElement* collection, const foreign::XmlElement* playlists)
{
    // The file's counts only scale the progress; nothing is sized from them.
    constexpr int kMost = 1 << 24;
    m_entryEstimate = std::clamp(toInt(attributeOf(collection, "ENTRIES")).value_or(0), 0, kMost);
    const foreign::XmlElement* node = playlists ? playlists->firstChild(kNode) : nullptr;
    const foreign::XmlElement* subnodes = node ? node->firstChild(kSubnodes) : nullptr;
    if (const auto count = toInt(attributeOf(subnodes, "COUNT")))
        m_playlistEstimate = std::clamp(*count, 0, kMost) + 1;
}

bool TraktorUpdateJob::loadMirror(librarian::Librarian& librarian)
{
    std::vector<long long> ids;
    if (!foreign::readMirrorTracks(librarian.getAllTracksOfTraktorDatabase(librarian::TrackOrdering()),
            librarian.getTraktorDatabase().get(), ids, m_pathToId))
        return false;
    m_existing.reserve(ids.size());
    for (const long long id : ids)
        m_existing.emplace(id, false);
    return true;
}

bool TraktorUpdateJob::parseEntry(
    librarian::Librarian& librarian, const foreign::XmlElement& entry, Entry& parsed) const
{
    librarian::Track& track = *parsed.track;
    const foreign::XmlElement* location = entry.firstChild(QLatin1String("LOCATION"));
    if (!location || !location->hasAttribute(QLatin1String("FILE"))) {
        warn(QStringLiteral("Entry without location skipped: ") + entry.attribute(QLatin1String("TITLE")));
        return false;
    }
    const QString volume = location->attribute(QLatin1String("VOLUME"));
    QString refusal;
    const QString path = m_volumes->path(
        volume, location->attribute(QLatin1String("DIR")), location->attribute(QLatin1String("FILE")), &refusal);
    if (!refusal.isEmpty()) {
        warn(QStringLiteral("Entry skipped, its location %1").arg(refusal.left(512)));
        return false;
    }
    if (!foreign::isOfSupportedType(m_supportedFileTypes, path)) {
        warn(QStringLiteral("Entry of a type not supported skipped: ") + path.left(256));
        return false;
    }
    parsed.path = path.toStdString();
    track._path.setValue(parsed.path);
    track._filename.setValue(path.section(QLatin1Char('/'), -1).toStdString());
    track._drive.setValue(volume.toStdString());

    setText(track._title, &entry, "TITLE");
    setText(track._artist, &entry, "ARTIST");
    if (entry.hasAttribute(QLatin1String("AUDIO_ID")))
        track._uuidOfExternalDatabase.setValue(entry.attribute(QLatin1String("AUDIO_ID")).toStdString());
    if (const auto date = nmlDate(entry.attribute(QLatin1String("MODIFIED_DATE"))))
        track._dateCreated.setValue(*date);
    if (const auto time = toInt(entry.attribute(QLatin1String("MODIFIED_TIME"))))
        track._modifiedTime.setValue(*time);

    const foreign::XmlElement* album = entry.firstChild(QLatin1String("ALBUM"));
    if (const auto number = toInt(attributeOf(album, "TRACK")))
        track._playOrder.setValue(*number);
    setText(track._album, album, "TITLE");

    const foreign::XmlElement* info = entry.firstChild(QLatin1String("INFO"));
    if (const auto bitrate = toInt(attributeOf(info, "BITRATE")))
        track._bitrate.setValue(*bitrate / 1000);
    setText(track._genre, info, "GENRE");
    setText(track._label, info, "LABEL");
    setText(track._comment, info, "COMMENT");
    setText(track._remixer, info, "REMIXER");
    if (const auto seconds = toInt(attributeOf(info, "PLAYTIME")))
        if (const auto length = foreign::usableLength(*seconds))
            track.setLength(*length);
    if (const auto ranking = toInt(attributeOf(info, "RANKING")))
        track._rating.setValue(*ranking / 51 * 20);
    if (const auto imported = nmlDate(attributeOf(info, "IMPORT_DATE")))
        track._dateImported.setValue(*imported);
    if (const auto played = nmlDate(attributeOf(info, "LAST_PLAYED")))
        track._timeLastPlayed.setValue(*played);

    if (const auto bpm = toDouble(attributeOf(entry.firstChild(QLatin1String("TEMPO")), "BPM"));
        const auto tempo = bpm ? foreign::usableTempo(*bpm) : std::nullopt) {
        track._bpmAnalyzed.setValue(*tempo);
        track._bpm.setValue(static_cast<int>(*tempo));
    }
    if (const auto value = toInt(attributeOf(entry.firstChild(QLatin1String("MUSICAL_KEY")), "VALUE")))
        if (const int key = keyIndexOfTraktorKey(*value); key >= 0)
            track._key.setValue(key);

    const QFileInfo audio(path);
    if (audio.isFile())
        track._fileBytes.setValue(audio.size());

    // The file's own tags decide the older controller's compatibility (2:
    // not known, the file could not be read) and give the rate of the marks.
    std::optional<MetaData> tags;
    if (const std::shared_ptr<ulvoFileFactory> files = librarian.getFileFactory()) {
        TrackFileReader::Read<TrackFileReader::FullRead> read = TrackFileReader::readFull(*files, parsed.path, false);
        if (read.tags)
            tags = std::move(read.tags->tags);
    }
    if (tags) {
        UpdateTracksMetadataJob::isZvx7000Compatible(parsed.track, *tags);
        // What the tag pass's quick read would fill, from these tags: each file is read once.
        parsed.tagsRead = true;
        if (track._bpm.isNull())
            if (const auto bpm = toDouble(tags->text(MetaData::Bpm));
                const auto tempo = bpm ? foreign::usableTempo(*bpm) : std::nullopt) {
                track._bpm.setValue(static_cast<int>(std::lround(*tempo)));
                track._bpmAnalyzed.setValue(*tempo);
            }
        if (track._key.isNull())
            track._key.setValue(Key::getIndex(tags->text(MetaData::Key), Key::Alphabetical));
    } else {
        track._zvx7000Compatibility.setValue(2);
    }

    if (!hasMarks(entry))
        return true;
    // Positions are stored in samples: without the file's rate they cannot be.
    const double rate = tags ? toDouble(tags->text(MetaData::SampleRate)).value_or(0.0) : 0.0;
    if (rate <= 0.0) {
        parsed.rateUnknown = true;
        return true;
    }
    foreign::CuesAndLoops marks;
    bool cues = false;
    bool loops = false;
    entry.forEachChild(QLatin1String("CUE_V2"), [&](const foreign::XmlElement& cue) {
        const int slot = toInt(cue.attribute(QLatin1String("HOTCUE"))).value_or(-1);
        if (slot < 0 || slot >= foreign::kCueSlots)
            return;
        const int type = toInt(cue.attribute(QLatin1String("TYPE"))).value_or(-1);
        const double start = toDouble(cue.attribute(QLatin1String("START"))).value_or(0.0);
        const double length = toDouble(cue.attribute(QLatin1String("LEN"))).value_or(0.0);
        QString name = cue.attribute(QLatin1String("NAME"));
        const QColor& colour = m_padColors[static_cast<std::size_t>(slot)];
        if (type == 5) {
            if (name == QLatin1String("n.n."))
                name = QStringLiteral("Loop %1").arg(slot + 1);
            if (!marks.setLoop(slot, start / 1000.0 * rate, (start + length) / 1000.0 * rate, name, colour)) {
                warn(QStringLiteral("Loop %1 of %2 passed over: its length %3 is not above 0")
                         .arg(slot + 1)
                         .arg(entry.attribute(QLatin1String("TITLE")).left(256))
                         .arg(cue.attribute(QLatin1String("LEN")).left(64)));
                return;
            }
            loops = true;
        } else if (type <= 4) {
            if (name == QLatin1String("n.n.") || name == QLatin1String("AutoGrid"))
                name = QStringLiteral("Cue %1").arg(slot + 1);
            cues = marks.setQuickCue(slot, start / 1000.0 * rate, name, colour) || cues;
        }
    });
    librarian::PerformanceData packed;
    marks.storeInto(packed);
    parsed.performanceData = std::make_shared<librarian::PerformanceData>();
    auto& data = *parsed.performanceData;
    data._hasTraktorValues.setValue(true);
    if (cues)
        data._quickCues.setValue(packed._quickCues.getValue());
    if (loops)
        data._loops.setValue(packed._loops.getValue());
    return true;
}

bool TraktorUpdateJob::hasMarks(const foreign::XmlElement& entry)
{
    // Only a hot cue in slots 0 to 7 of a cue or loop type becomes a mark.
    bool any = false;
    entry.forEachChild(QLatin1String("CUE_V2"), [&any](const foreign::XmlElement& cue) {
        const int slot = toInt(cue.attribute(QLatin1String("HOTCUE"))).value_or(-1);
        const int type = toInt(cue.attribute(QLatin1String("TYPE"))).value_or(-1);
        any = any || (slot >= 0 && slot < foreign::kCueSlots && type <= 5);
    });
    return any;
}

bool TraktorUpdateJob::importAll(librarian::Librarian& librarian, foreign::XmlStream& stream, std::int64_t collection,
    const foreign::XmlElement* playlists)
{
    // Tracks and lists go in one transaction: a failed, stopped or killed run
    // keeps the mirror as it was, every list or none.
    try {
        librarian::Database::Transaction transaction(librarian.getTraktorDatabase());
        m_stored.clear();
        if (!parseNmlCollection(librarian, stream, collection))
            return false;
        parseNmlPlaylists(librarian, playlists);
        if (aborted() && status() == Status_Running)
            setStatus(Status_Aborted);
        // Last before the commit, the tracks gone from the collection (the
        // library forgets them once the commit keeps their removal).
        if (status() != Status_Running || !removeVanishedTracks(librarian))
            return false;
        if (const librarian::EErrorCode code = transaction.commit(); code != librarian::Ok) {
            notImported(QStringLiteral("the mirror refused to keep it (%1)").arg(code));
            return false;
        }
    } catch (const librarian::exception& error) {
        notImported(QString::fromUtf8(error.what()));
        return false;
    }
    // The rows and decks showing the tracks found again show what was stored.
    m_prior.clear();
    m_stored.announce(librarian);
    saveReferencedTracks();
    return true;
}

void TraktorUpdateJob::saveReferencedTracks()
{
    for (const std::shared_ptr<librarian::Track>& referenced : m_referenced)
        if (referenced->save() != librarian::Ok)
            warn(QStringLiteral("Failed to save meta data for file: %1")
                     .arg(QString::fromStdString(referenced->getAbsoluteFilePath())));
    m_referenced.clear();
}

void TraktorUpdateJob::notImported(const QString& why)
{
    warn(QStringLiteral("Unable to import the Traktor collection: ") + why);
    setError(QStringLiteral("Traktor collection not imported"),
        QStringLiteral("The collection %1 was not imported: %2").arg(m_path, why));
    setStatus(Status_Failed);
}

namespace
{

// The bytes of the values an entry holds, its children's too.
std::size_t valueBytes(const foreign::XmlElement& element)
{
    std::size_t bytes = 0;
    for (const auto& [name, value] : element.attributes)
        bytes += static_cast<std::size_t>(value.size()) * sizeof(QChar);
    for (const foreign::XmlElement& child : element.children)
        bytes += valueBytes(child);
    return bytes;
}

// The warning for a folder or playlist not made (`code`): the list rules'
// reason where they refuse it, else the failure.
QString notMadeWarning(librarian::EErrorCode code, bool folder, const std::string& name)
{
    const QString title = QString::fromStdString(name);
    if (const QString reason = foreign::refusedListReason(code); !reason.isEmpty())
        return foreign::passingOverRefusedList(
            folder ? QStringLiteral("Traktor folder") : QStringLiteral("Traktor playlist"), title, reason);
    return (folder ? QStringLiteral("the mirror refused its folder \"%1\" (error %2)")
                   : QStringLiteral("the mirror refused its playlist \"%1\" (error %2)"))
        .arg(title.left(256))
        .arg(code);
}

} // namespace

bool TraktorUpdateJob::parseNmlCollection(
    librarian::Librarian& librarian, foreign::XmlStream& stream, std::int64_t collection)
{
    // The entries of this batch of found tracks, by path.
    std::unordered_map<std::string, std::size_t> matchedAt;
    // The entries whose marks could not be placed, told in one line at the end.
    std::size_t rateUnknown = 0;
    QStringList rateUnknownExamples;
    m_newTracks.reserve(kInsertBatch);
    m_newBytes = 0;
    m_matchedBytes = 0;
    for (int slot = 0; slot < static_cast<int>(m_padColors.size()); ++slot)
        m_padColors[static_cast<std::size_t>(slot)] = foreign::padPaletteColor(m_stateMap.get(), slot);
    // The file, and each entry's file for its tags, are read on a thread of
    // their own while this one takes the entries in, in the file's order,
    // and inserts the new tracks as they come, in the caller's transaction.
    struct ReadEntry {
        bool parsed = false;
        // The bytes of the entry's values, which bound the batches.
        std::size_t bytes = 0;
        Entry entry;
    };
    std::optional<foreign::XmlReadAhead<ReadEntry>> reading;
    try {
        // Bounded by the values read ahead too: entries of long values
        // are held a few at a time, not a batch's count of them.
        reading.emplace(kInsertBatch, kReadAheadBytes, [&](foreign::XmlReadAhead<ReadEntry>& ahead) {
            Entries entries(collection, [&](const foreign::XmlElement& element) {
                if (aborted())
                    return false;
                ReadEntry read;
                read.parsed = parseEntry(librarian, element, read.entry);
                read.bytes = read.parsed ? valueBytes(element) : 0;
                const std::size_t bytes = read.bytes;
                return ahead.put(std::move(read), bytes);
            });
            return stream.read(entries);
        });
    } catch (const std::system_error& error) {
        notImported(QStringLiteral("no thread to read it on (%1)").arg(QString::fromLocal8Bit(error.what())));
        return false;
    }
    int n = 0;
    bool inserting = true;
    bool foundKept = true;
    for (std::optional<ReadEntry> read = reading->take(); read && inserting && foundKept && !aborted();
         read = reading->take()) {
        Entry& entry = read->entry;
        // An entry of a file named again is passed over (counted): a found
        // track takes the last one's data, a new one the first's.
        bool skipped = true;
        if (read->parsed) {
            if (entry.rateUnknown && ++rateUnknown <= kRateUnknownNamed)
                rateUnknownExamples.append(QString::fromStdString(entry.path));
            const std::size_t bytes = read->bytes;
            if (const auto mirrored = foreign::storedUnderASpelling(m_pathToId, entry.path);
                mirrored != m_pathToId.end()) {
                const long long id = mirrored->second;
                const auto existing = m_existing.find(id);
                skipped = existing != m_existing.end() && existing->second;
                if (existing != m_existing.end())
                    existing->second = true;
                const auto [at, added] = matchedAt.emplace(entry.path, m_matched.size());
                if (added) {
                    m_matched.emplace_back(entry.track, entry.performanceData);
                    m_matchedIds.push_back(id);
                    m_matchedUnread.push_back(!entry.tagsRead);
                    m_matchedEachBytes.push_back(bytes);
                } else {
                    m_matched[at->second] = { entry.track, entry.performanceData };
                    m_matchedUnread[at->second] = !entry.tagsRead;
                    m_matchedEachBytes[at->second] = bytes;
                }
                m_matchedBytes += bytes;
                m_trackIdByPath[entry.path] = id;
                // A later entry of the same file updates the record again.
                if (m_matched.size() >= kInsertBatch || m_matchedBytes >= kBatchBytes) {
                    foundKept = updateMatchedTracks(librarian);
                    matchedAt.clear();
                }
            } else if (m_trackIdByPath.emplace(entry.path, 0).second) {
                m_newTracksUnread.push_back(!entry.tagsRead);
                m_newTrackBytes.push_back(bytes);
                m_newTracks.emplace_back(std::move(entry.track), std::move(entry.performanceData));
                m_newBytes += bytes;
                if (m_newTracks.size() >= kInsertBatch || m_newBytes >= kBatchBytes)
                    inserting = addNewTracks(librarian);
                skipped = false;
            }
        }
        if (skipped) {
            const std::lock_guard<std::mutex> lock(m_summaryMutex);
            ++m_summary.skippedTracks;
        }
        ++n;
        if (n % 2 == 0 && (m_entryEstimate <= 2000 || n % std::max(2, m_entryEstimate / 1000) == 0))
            report(static_cast<float>(n), QStringLiteral("%1 tracks remaining").arg(std::max(0, m_entryEstimate - n)));
    }
    reading->stop();
    if (rateUnknown > 0)
        warn(QStringLiteral("The sample rates of the files of %1 %2 are not known: their cues and loops are left as "
                            "they were (%3%4)")
                 .arg(rateUnknown)
                 .arg(rateUnknown == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
                 .arg(rateUnknown > kRateUnknownNamed ? QStringLiteral("the first %1: ").arg(kRateUnknownNamed)
                                                      : QString())
                 .arg(rateUnknownExamples.join(QStringLiteral("; "))));
    // The file was checked whole: it fails now only when it changed since.
    if (reading->threw()
        || (inserting && foundKept && !aborted() && reading->pass() == foreign::XmlStream::Pass::Failed)) {
        readFailed(reading->threw() ? QStringLiteral("the file could not be read") : stream.error());
        setStatus(Status_Failed);
        return false;
    }
    if (aborted()) {
        setStatus(Status_Aborted);
        return false;
    }
    if (!foundKept)
        return false;
    if (!inserting || !addNewTracks(librarian)) {
        notImported(QStringLiteral("the mirror refused its new tracks"));
        return false;
    }
    report(static_cast<float>(2 * m_entryEstimate), QStringLiteral("0 tracks remaining"));
    return reconcile(librarian, m_tracksAdded);
}

bool TraktorUpdateJob::addNewTracks(librarian::Librarian& librarian)
{
    if (m_newTracks.empty())
        return true;
    librarian::EErrorCode code = librarian::Ok;
    {
        std::vector<librarian::Librarian::TrackWithPerformanceData> batch;
        batch.reserve(m_newTracks.size());
        for (const auto& [track, data] : m_newTracks)
            batch.emplace_back(track, data ? data : std::make_shared<librarian::PerformanceData>());
        code = librarian.addTracksWithPerformanceData(
            batch, librarian::TraktorDatabase, librarian::DatabaseInterruptor());
    }
    if (code == librarian::Ok)
        m_tracksAdded += m_newTracks.size();
    if (code == librarian::Ok)
        for (std::size_t i = 0; i < m_newTracks.size(); ++i) {
            const librarian::Track& track = *m_newTracks[i].first;
            if (m_newTracksUnread[i])
                m_albumArt.add(track.getUniversalId(), m_newTrackBytes[i]);
            m_trackIdByPath[track._path.getValue()] = track.getUniversalId();
        }
    m_newTracks.clear();
    m_newTracksUnread.clear();
    m_newTrackBytes.clear();
    m_newBytes = 0;
    // The library's caches keep what a weak reference of theirs points at: let the batch's records go.
    if (const std::shared_ptr<librarian::Database> mirror = librarian.getTraktorDatabase())
        mirror->cleanupStailCache();
    return code == librarian::Ok;
}

bool TraktorUpdateJob::reconcile(librarian::Librarian& librarian, std::size_t added)
{
    report(-1.0f, QStringLiteral("Updating metadata"));
    if (!updateMatchedTracks(librarian))
        return false;
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    m_summary.added = added;
    m_summary.found = static_cast<std::size_t>(
        std::count_if(m_existing.begin(), m_existing.end(), [](const auto& existing) { return existing.second; }));
    return true;
}

bool TraktorUpdateJob::removeVanishedTracks(librarian::Librarian& librarian)
{
    std::vector<long long> vanished;
    for (const auto& [id, matched] : m_existing)
        if (!matched)
            vanished.push_back(id);
    std::sort(vanished.begin(), vanished.end());
    if (!vanished.empty() && !librarian.removeTracks(vanished, true)) {
        notImported(QStringLiteral("the tracks gone from the collection could not be removed"));
        return false;
    }
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    m_summary.removed = vanished.size();
    return true;
}

bool TraktorUpdateJob::updateMatchedTracks(librarian::Librarian& librarian)
{
    const auto done = [this] {
        m_matched.clear();
        m_matchedIds.clear();
        m_matchedUnread.clear();
        m_matchedEachBytes.clear();
        m_matchedBytes = 0;
    };
    const std::shared_ptr<librarian::Database> mirror = librarian.getTraktorDatabase();
    const auto metaData = mirror ? mirror->getDatabaseConnectionMetaData() : nullptr;
    const auto performanceData = mirror ? mirror->getDatabaseConnectionPerformanceData() : nullptr;
    if (m_matched.empty() || !metaData || !performanceData) {
        done();
        return true;
    }
    // The batch's records, read again.
    std::unordered_map<long long, std::shared_ptr<librarian::Track>> byId;
    for (std::shared_ptr<librarian::Track>& track : librarian.getTracksByUniversalIds(m_matchedIds))
        if (track)
            byId.emplace(track->getUniversalId(), std::move(track));
    librarian::Track::Pointers tracks;
    std::vector<std::shared_ptr<librarian::PerformanceData>> records;
    tracks.reserve(m_matched.size());
    long long rowId = -1;
    for (std::size_t i = 0; i < m_matched.size(); ++i) {
        const auto& [parsed, data] = m_matched[i];
        const bool unread = m_matchedUnread[i];
        const auto mirrored = byId.find(m_matchedIds[i]);
        if (mirrored == byId.end())
            continue;
        std::shared_ptr<librarian::Track> track = mirrored->second;
        // A reference row is refreshed from its track, and that track takes the entry.
        if (track->_isExternalTrack.getValue()) {
            if (std::shared_ptr<librarian::Track> referenced = track->getReferencedTrack(librarian)) {
                if (const librarian::EErrorCode copied
                    = librarian.copyOrUpdateTrackReferenceToTraktorDatabase(*referenced, rowId);
                    copied != librarian::Ok)
                    warn(QStringLiteral("Failed to copy reference to Traktor database. Error code: %1").arg(copied));
                // Its library is not the mirror: stored once the run is kept.
                referenced->copyMetaDataFromTrack(*parsed);
                m_referenced.push_back(referenced);
                if (unread)
                    m_albumArt.add(referenced->getUniversalId(), m_matchedEachBytes[i]);
                continue;
            }
        }
        // The stored path stays, unless the record was found under another
        // spelling of the name: then it takes the file's.
        const std::string path = track->getAbsoluteFilePath() == parsed->_path.getValue() ? track->_path.getValue()
                                                                                          : parsed->_path.getValue();
        m_prior.keep(track);
        track->copyMetaDataFromTrack(*parsed);
        track->_path.setValue(path);
        tracks.push_back(track);
        if (unread)
            m_albumArt.add(track->getUniversalId(), m_matchedEachBytes[i]);
        if (data)
            if (std::shared_ptr<librarian::PerformanceData> record
                = librarian.getOrCreatePerformanceDataByUniversalId(track->getUniversalId())) {
                m_prior.keep(record);
                takeImportedColumns(*data, *record);
                records.push_back(std::move(record));
            }
    }
    // Inside the run's transaction (the lock of the window's saves is taken
    // before a transaction, never inside one). A refused write fails the
    // run: its transaction keeps the mirror as it was.
    QString refused;
    if (const foreign::StoredChanges::Result stored = m_stored.store(*mirror, tracks, records); !stored.ok())
        refused = (stored.refused == foreign::StoredChanges::Refused::Tracks
                ? QStringLiteral("the mirror refused the tracks found again (%1)")
                : QStringLiteral("the mirror refused the analysis of the tracks found again (%1)"))
                      .arg(stored.code);
    done();
    // The library's caches keep what a weak reference of theirs points at: let the batch's records go.
    byId.clear();
    tracks.clear();
    records.clear();
    // The batch's tracks found again as they were, and those nobody else
    // holds, need nothing put back.
    if (refused.isEmpty())
        m_prior.settle();
    mirror->cleanupStailCache();
    if (refused.isEmpty())
        return true;
    notImported(refused);
    return false;
}

void TraktorUpdateJob::parseNmlPlaylists(librarian::Librarian& librarian, const foreign::XmlElement* playlists)
{
    if (const librarian::EErrorCode code = librarian.removeAllPlaylistsFromTraktorDatabase(); code != librarian::Ok) {
        notImported(QStringLiteral("its mirror's earlier playlists could not be removed (error %1)").arg(code));
        return;
    }
    if (status() != Status_Running)
        return;
    m_playlistsDone = 0;
    m_countedLists.clear();
    createWholeCollectionPlaylist(librarian);
    if (!playlists)
        return;
    playlists->forEachChild(kNode,
        [&](const foreign::XmlElement& node) { parseNmlFolderOrPlaylist(librarian, node.firstChild(kSubnodes), 0); });
}

void TraktorUpdateJob::createWholeCollectionPlaylist(librarian::Librarian& librarian)
{
    std::vector<long long> ids;
    for (const auto& [path, id] : m_trackIdByPath)
        if (id > 0)
            ids.push_back(id);
    if (ids.empty())
        return;
    auto list = std::make_shared<librarian::List>();
    std::vector<std::string> path { "Collection" };
    // A write the mirror refuses fails the run: every list or none.
    if (const librarian::EErrorCode code
        = librarian.createList(librarian::Playlist, librarian.getTraktorDatabase(), path, false, *list, false);
        code != librarian::Ok) {
        notImported(QStringLiteral("the mirror refused its list \"Collection\" (error %1)").arg(code));
        return;
    }
    if (const librarian::EErrorCode code = list->setAndInsertTracksWithoutDatabaseCheck(ids); code != librarian::Ok) {
        notImported(QStringLiteral("the mirror refused the tracks of its list \"Collection\" (error %1)").arg(code));
        return;
    }
    ++m_playlistsDone;
    report(static_cast<float>(2 * m_entryEstimate + m_playlistsDone),
        QStringLiteral("%1 playlists remaining").arg(std::max(0, m_playlistEstimate - m_playlistsDone)));
}

void TraktorUpdateJob::parseNmlFolderOrPlaylist(
    librarian::Librarian& librarian, const foreign::XmlElement* subnodes, int depth)
{
    if (!subnodes)
        return;
    subnodes->forEachChild(kNode, [&](const foreign::XmlElement& node) {
        // A failed write ended the run.
        if (status() != Status_Running)
            return;
        const QString title = node.attribute(QLatin1String("NAME"));
        const std::string name = title.toStdString();
        const bool folder = node.attribute(QLatin1String("TYPE")) == QLatin1String("FOLDER");
        // A name no list takes passes the node over (a folder with what it holds); the rest is imported.
        if (title.trimmed().isEmpty()) {
            std::size_t passedOver = 1;
            node.forEachDescendant(kNode, [&passedOver](const foreign::XmlElement&) { ++passedOver; });
            warn(QStringLiteral("Passing over the Traktor %1 \"%2\": no list takes its name")
                     .arg(folder ? QStringLiteral("folder") : QStringLiteral("playlist"), title.left(256)));
            const std::lock_guard<std::mutex> lock(m_summaryMutex);
            m_summary.skippedPlaylists += passedOver;
            return;
        }
        if (folder) {
            parseFolder(librarian, name);
            m_folderPath.push_back(name);
            parseNmlFolderOrPlaylist(librarian, node.firstChild(kSubnodes), depth + 1);
            m_folderPath.pop_back();
        } else {
            parseNmlPlaylist(librarian, node, name);
        }
    });
}

void TraktorUpdateJob::parseFolder(librarian::Librarian& librarian, const std::string& name)
{
    std::vector<std::string> path = m_folderPath;
    path.push_back(name);
    librarian::List list;
    if (const librarian::EErrorCode code
        = librarian.createList(librarian::Playlist, librarian.getTraktorDatabase(), path, true, list, false);
        code != librarian::Ok) {
        if (foreign::refusedListReason(code).isEmpty()) {
            notImported(notMadeWarning(code, true, name));
            return;
        }
        warn(notMadeWarning(code, true, name));
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        ++m_summary.skippedPlaylists;
    }
}

void TraktorUpdateJob::parseNmlPlaylist(
    librarian::Librarian& librarian, const foreign::XmlElement& node, const std::string& name)
{
    std::vector<long long> ids;
    std::size_t skipped = 0;
    if (const foreign::XmlElement* playlist = node.firstChild(QLatin1String("PLAYLIST")))
        playlist->forEachChild(kEntry, [&](const foreign::XmlElement& entry) {
            const QString key = attributeOf(entry.firstChild(QLatin1String("PRIMARYKEY")), "KEY");
            const auto found = m_trackIdByPath.find(m_volumes->pathOfKey(key).toStdString());
            if (found != m_trackIdByPath.end() && found->second > 0)
                ids.push_back(found->second);
            else
                ++skipped;
        });
    // A playlist with no track of the run is not made: passed over, counted.
    if (skipped > 0 || ids.empty()) {
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary.skippedEntries += skipped;
        m_summary.skippedPlaylists += ids.empty() ? 1 : 0;
    }
    if (ids.empty())
        return;
    std::vector<std::string> path = m_folderPath;
    path.push_back(name);
    auto list = std::make_shared<librarian::List>();
    if (const librarian::EErrorCode code
        = librarian.createListForTracks(librarian::Playlist, librarian.getTraktorDatabase(), path, *list, false);
        code != librarian::Ok) {
        if (foreign::refusedListReason(code).isEmpty()) {
            notImported(notMadeWarning(code, false, name));
            return;
        }
        // Passed over, counted; the rest is imported.
        warn(notMadeWarning(code, false, name));
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        ++m_summary.skippedPlaylists;
        return;
    }
    if (const librarian::EErrorCode code = list->setAndInsertTracksWithoutDatabaseCheck(ids); code != librarian::Ok) {
        notImported(QStringLiteral("the mirror refused the tracks of its playlist \"%1\" (error %2)")
                        .arg(QString::fromStdString(name).left(256))
                        .arg(code));
        return;
    }
    ++m_playlistsDone;
    // Sibling playlists of one name are one list, which holds the tracks of each: counted once.
    if (m_countedLists.insert(list->getId()).second) {
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        ++m_summary.playlists;
    }
    report(static_cast<float>(2 * m_entryEstimate + m_playlistsDone),
        QStringLiteral("%1 playlists remaining").arg(std::max(0, m_playlistEstimate - m_playlistsDone)));
}

void TraktorUpdateJob::updateAlbumArt()
{
    const bool whole = m_albumArt.run(
        m_librarian.lock(), m_stateMap.get(), this,
        [](librarian::Librarian& librarian) { return librarian.getTraktorDatabase(); }, [this] { return aborted(); });
    if (!whole)
        setStatus(Status_Aborted);
}

void TraktorUpdateJob::setProgress(const ThreadWeaver::JobPointer& job, float progress)
{
    if (!m_albumArt.isRunning(job))
        return;
    const std::size_t count = m_albumArt.size();
    const std::size_t done = m_albumArt.done(progress);
    const float albumArt = static_cast<float>(m_entryEstimate) * (count ? static_cast<float>(done) / count : 1.0f);
    report(static_cast<float>(2 * m_entryEstimate + m_playlistEstimate) + albumArt,
        QStringLiteral("%1 album artworks remaining").arg(count - std::min(done, count)));
}

void TraktorUpdateJob::setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message)
{
    if (!m_albumArt.isRunning(job))
        return;
    reportProgressMessage(m_self, message);
}

void TraktorUpdateJob::report(float done, const QString& message)
{
    if (done >= 0.0f) {
        const float total = 3.0f * static_cast<float>(m_entryEstimate) + static_cast<float>(m_playlistEstimate);
        reportProgress(m_self, total > 0.0f ? std::min(1.0f, done / total) : 1.0f);
    }
    if (!message.isEmpty())
        reportProgressMessage(m_self, message);
}
