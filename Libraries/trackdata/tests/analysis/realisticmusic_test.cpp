// Excerpts of the realistic generator's music, one a row for each kind of
// track and wear that has been read at the wrong tempo or key: drum & bass on
// recorded breaks, 3/4 at 120-180, one drops, loud swung hip-hop, a sparse
// four on the floor, harmonic-minor progressions, a full production whose
// chords lie under loud drums (once without a key), and a record's crackle,
// hiss and wow alone and together. Rendered once per build tree (the folder
// is named by the script's text and the list), with the generator's truth.
// Quieter copies of some of them, 1 to 36 dB down, read as the loud one, and
// so do the second generator's tracks whose reading once moved 1 dB down.
// Excerpts of the second generator's General MIDI arrangements (other kits,
// other patterns), one a row for each once read at the wrong octave, and a
// minute of two-step drum & bass on kits that play softly.
// Pads of the first generator that once read a tempo have none. Whole
// tracks and pads under pink noise louder than them read as a listener hears.
#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"
#include "readers/audiofixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{

struct Row {
    const char* kind;
    const char* track; // a track of its seed's set of six a genre
    const char* format;
    bool key = false; // the key is checked too
};

const Row kRows[] = {
    { "drum & bass on a break", "s2-breakbeat-00", "wav" },
    { "drum & bass on another break", "s3-breakbeat-02", "wav" },
    { "3/4 with its backbeat on two and three", "s3-threefour-02", "wav" },
    { "3/4 on a crackling record", "s3-threefour-02", "crackle" },
    { "3/4 under wow", "s3-threefour-02", "wow" },
    { "fast 3/4 under hiss", "s4-threefour-01", "hiss" },
    { "3/4 on a worn record", "s2-threefour-01", "vinyl" },
    { "a one drop", "s4-onedrop-00", "wav" },
    { "a slow one drop on a crackling record", "s4-onedrop-03", "crackle" },
    { "a one drop under hiss", "s3-onedrop-00", "hiss" },
    { "a one drop under wow", "s5-onedrop-00", "wow" },
    { "a one drop on a worn record", "s5-onedrop-00", "vinyl" },
    { "a sparse one drop under hiss", "s5-onedrop-04", "hiss" },
    { "a sparse one drop on a worn record", "s5-onedrop-04", "vinyl" },
    { "loud swung hip-hop", "s4-loudhiphop-00", "wav" },
    { "loud swung hip-hop under hiss", "s5-loudhiphop-01", "hiss" },
    { "a sparse four on the floor", "s2-sparsefloor-03", "wav" },
    { "a sparse four on the floor under hiss", "s4-sparsefloor-04", "hiss" },
    { "a full production whose chords lie under loud drums, with its key", "s3-fullprod-00", "wav", true },
    { "harmonic minor", "s2-harmonicminor-00", "wav", true },
    { "harmonic minor under hiss", "s3-harmonicminor-01", "hiss", true },
};
constexpr double kSeconds = 30.0;

QStringList renderArguments(const QString& folder)
{
    QStringList tracks;
    QStringList formats;
    for (const Row& row : kRows) {
        if (!tracks.contains(row.track))
            tracks << row.track;
        if (!formats.contains(row.format))
            formats << row.format;
    }
    return { folder, "--tracks-per-genre", "6", "--only", tracks.join(','), "--seconds", QString::number(kSeconds),
        "--formats", formats.join(','), "--jobs", "4" };
}

// The rendered excerpts and their truth (file name to entry), made by
// `scriptPath` with `arguments(folder)` once per build tree and version of
// the generator, in a folder named from `prefix`.
std::map<QString, QJsonObject> renderedExcerpts(
    QString& folder, const char* scriptPath, const QString& prefix, QStringList (*arguments)(const QString& folder))
{
    const QString script = testsupport::besideProgram(scriptPath);
    QFile text(script);
    EXPECT_TRUE(text.open(QIODevice::ReadOnly)) << qPrintable(script);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(text.readAll());
    hash.addData(arguments({}).join(' ').toUtf8());
    QDir top(QCoreApplication::applicationDirPath());
    while (!top.exists("CMakeCache.txt") && top.cdUp()) { }
    folder = top.filePath(prefix + "-" + QString::fromLatin1(hash.result().toHex().left(12)));
    const int lock = ::open(top.filePath(prefix + ".lock").toUtf8().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(lock, 0);
    if (lock >= 0) {
        EXPECT_EQ(::flock(lock, LOCK_EX), 0);
    }
    // The excerpts of earlier versions are not needed again. Only this
    // prefix's own folders (the prefix and a hash): another prefix that starts
    // alike ("analysis-pads-ranges") is another test's, read under its own lock.
    const QRegularExpression ownFolder(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(prefix) + "-[0-9a-f]{12}"));
    for (const QString& earlier : top.entryList({ prefix + "-*" }, QDir::Dirs | QDir::NoDotAndDotDot))
        if (ownFolder.match(earlier).hasMatch() && top.filePath(earlier) != folder)
            QDir(top.filePath(earlier)).removeRecursively();
    if (!QFileInfo::exists(folder + "/truth.json")) {
        // A half-made folder of a run that was stopped is made again whole.
        QDir(folder).removeRecursively();
        QProcess render;
        render.start(script, arguments(folder));
        EXPECT_TRUE(render.waitForStarted(60000)) << qPrintable(script);
        // Rendering takes minutes on a loaded machine: the limit is only
        // against a hang.
        EXPECT_TRUE(render.waitForFinished(60 * 60 * 1000)) << qPrintable(script);
        EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().constData();
    }
    if (lock >= 0)
        ::close(lock);
    std::map<QString, QJsonObject> truth;
    QFile file(folder + "/truth.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    for (const QJsonValue entry : QJsonDocument::fromJson(file.readAll()).array())
        truth[entry.toObject().value("file").toString()] = entry.toObject();
    return truth;
}

std::map<QString, QJsonObject> renderedExcerpts(QString& folder)
{
    return renderedExcerpts(folder, ULVO_REALISTIC_SCRIPT, "analysis-realistic", renderArguments);
}

QString fileName(const Row& row)
{
    const QString format = row.format;
    return QString::fromLatin1(row.track) + (format == "wav" ? QString(".wav") : "-" + format + ".wav");
}

TEST(RealisticMusic, EachKindKeepsItsTempoAndOctave)
{
    QString folder;
    const std::map<QString, QJsonObject> truth = renderedExcerpts(folder);
    for (const Row& row : kRows) {
        const QString name = fileName(row);
        const auto entry = truth.find(name);
        ASSERT_NE(entry, truth.end()) << qPrintable(name);
        const QJsonObject ours = QJsonDocument::fromJson(
            fixtures::run(testsupport::besideProgram(ULVO_ANALYZETOOL_PATH), { folder + "/" + name }))
                                     .object();
        const double expected = entry->second.value("bpm").toDouble();
        EXPECT_TRUE(ours.value("tempoFound").toBool()) << row.kind << " (" << qPrintable(name) << ")";
        // Within 4 %, as a tempo is counted right when scored.
        EXPECT_NEAR(ours.value("bpm").toDouble(), expected, 0.04 * expected)
            << row.kind << " (" << qPrintable(name) << ")";
        if (row.key) {
            EXPECT_EQ(ours.value("key").toString(), entry->second.value("key").toString())
                << row.kind << " (" << qPrintable(name) << ")";
        }
    }
}

// Recordings of several styles whose quieter copies must read as the loud
// one. The downbeat of a one drop, read half a beat off at every level,
// moves by a beat between the loud copy and the quiet ones (those are read
// at a master's level, a little below the loud copy's own).
struct LevelRow {
    const char* kind;
    const char* file;
    bool barMayMove = false;
};

const LevelRow kLevelRows[] = {
    { "drum & bass on a break", "s2-breakbeat-00.wav" },
    { "3/4 with its backbeat on two and three", "s3-threefour-02.wav" },
    { "3/4 on a crackling record", "s3-threefour-02-crackle.wav" },
    { "fast 3/4 under hiss", "s4-threefour-01-hiss.wav" },
    { "a one drop", "s4-onedrop-00.wav", true },
    { "loud swung hip-hop", "s4-loudhiphop-00.wav" },
    { "a sparse four on the floor", "s2-sparsefloor-03.wav" },
    { "harmonic minor", "s2-harmonicminor-00.wav" },
};

TEST(RealisticMusic, QuieterCopiesReadAsTheLoudOne)
{
    QString folder;
    const std::map<QString, QJsonObject> truth = renderedExcerpts(folder);
    const testsupport::TempFolder copies;
    const QString tool = testsupport::besideProgram(ULVO_ANALYZETOOL_PATH);
    for (const LevelRow& row : kLevelRows) {
        const QString loudPath = folder + "/" + row.file;
        const QJsonObject loud = QJsonDocument::fromJson(fixtures::run(tool, { loudPath })).object();
        const double bpm = loud.value("bpm").toDouble();
        ASSERT_TRUE(loud.value("tempoFound").toBool()) << row.kind;
        const auto entry = truth.find(row.file);
        ASSERT_NE(entry, truth.end()) << row.file;
        const double expected = entry->second.value("bpm").toDouble();
        EXPECT_NEAR(bpm, expected, 0.04 * expected) << row.kind;
        const double beat = 60.0 * loud.value("sampleRate").toDouble() / bpm;
        for (const int db : { 1, 6, 12, 24, 36 }) {
            // 16-bit copies, dithered as sox does (repeatably).
            const QString path = copies.file(QString("%1-%2.wav").arg(db).arg(row.file));
            ASSERT_EQ(QProcess::execute("sox", { "-R", loudPath, path, "gain", QString::number(-db) }), 0);
            const QJsonObject quiet = QJsonDocument::fromJson(fixtures::run(tool, { path })).object();
            const std::string what = std::string(row.kind) + " " + std::to_string(db) + " dB down";
            EXPECT_TRUE(quiet.value("tempoFound").toBool()) << what;
            EXPECT_NEAR(quiet.value("bpm").toDouble(), bpm, 0.05) << what;
            EXPECT_EQ(quiet.value("key").toString(), loud.value("key").toString()) << what;
            // The same beat line (within 20 ms), and the same downbeat.
            const double apart = std::abs(quiet.value("downbeat").toDouble() - loud.value("downbeat").toDouble());
            const double phase = std::fmod(apart, beat);
            EXPECT_LT(std::min(phase, beat - phase), 0.02 * 44100.0) << what;
            if (!row.barMayMove) {
                EXPECT_LT(apart, 0.02 * 44100.0) << what;
            }
        }
    }
}

// The second generator's excerpts: a drum kit and a soundfont each, named
// by the track's seed and style.
struct GrooveRow {
    const char* kind;
    const char* track;
};

const GrooveRow kGrooveRows[] = {
    { "half-time dubstep on the room kit", "g23-halftime-06" },
    { "half-time dubstep on the room kit at 140", "g26-halftime-01" },
    { "half-time dubstep on the electronic kit", "g24-halftime-05" },
    { "half-time dubstep on the power kit", "g24-halftime-06" },
    { "half-time dubstep on the standard kit", "g25-halftime-06" },
    { "half-time dubstep on the TR-808 kit", "g25-halftime-08" },
    { "a sparse four on the floor on the room kit", "g26-sparsehouse-07" },
};

// Tracks whose reading once moved when they were played a decibel or a few
// quieter: the floors of the onset tests took a soft hit from one copy and
// left it to the other.
const GrooveRow kSweepRows[] = {
    { "two-step drum & bass (its downbeat moved by a beat)", "g61-dnb-00" },
    { "a sparse four on the floor (its tempo moved)", "g61-sparsehouse-00" },
    { "trap", "g61-trap-03" },
};

QStringList grooveArguments(const QString& folder)
{
    QStringList tracks;
    for (const GrooveRow& row : kGrooveRows)
        tracks << row.track;
    for (const GrooveRow& row : kSweepRows)
        tracks << row.track;
    return { folder, "--only", tracks.join(','), "--seconds", QString::number(kSeconds), "--jobs", "4" };
}

TEST(GrooveMusic, EachStyleReadsAtItsOctaveOnEveryKit)
{
    QString folder;
    const std::map<QString, QJsonObject> truth
        = renderedExcerpts(folder, ULVO_GROOVE_SCRIPT, "analysis-groove", grooveArguments);
    const QString tool = testsupport::besideProgram(ULVO_ANALYZETOOL_PATH);
    for (const GrooveRow& row : kGrooveRows) {
        const QString name = QString::fromLatin1(row.track) + ".wav";
        const auto entry = truth.find(name);
        ASSERT_NE(entry, truth.end()) << qPrintable(name);
        const QJsonObject ours
            = QJsonDocument::fromJson(fixtures::run(tool, { folder + "/" + name, "--no-key" })).object();
        const double expected = entry->second.value("bpm").toDouble();
        EXPECT_TRUE(ours.value("tempoFound").toBool()) << row.kind << " (" << qPrintable(name) << ")";
        EXPECT_NEAR(ours.value("bpm").toDouble(), expected, 0.04 * expected)
            << row.kind << " (" << qPrintable(name) << ")";
    }
}

// Two-step drum & bass on kits whose hats and ghost notes fall under the
// onsets' trigger in many bars, the beats' hits now and then too, and whose
// snares sound down to the kick's band: a minute of each, as long as it
// took to show (both read at half, 85 and 88.5).
const GrooveRow kSoftKitRows[] = {
    { "two-step drum & bass at 170 on the jazz kit", "g11300-dnb-14" },
    { "two-step drum & bass at 177 on the room kit", "g11302-dnb-16" },
};

QStringList softKitArguments(const QString& folder)
{
    QStringList tracks;
    for (const GrooveRow& row : kSoftKitRows)
        tracks << row.track;
    return { folder, "--only", tracks.join(','), "--seconds", "60", "--jobs", "2" };
}

TEST(GrooveMusic, TwoStepDrumAndBassOnASoftKitIsNotHalved)
{
    QString folder;
    const std::map<QString, QJsonObject> truth
        = renderedExcerpts(folder, ULVO_GROOVE_SCRIPT, "analysis-softkit", softKitArguments);
    const QString tool = testsupport::besideProgram(ULVO_ANALYZETOOL_PATH);
    for (const GrooveRow& row : kSoftKitRows) {
        const QString name = QString::fromLatin1(row.track) + ".wav";
        const auto entry = truth.find(name);
        ASSERT_NE(entry, truth.end()) << qPrintable(name);
        const double expected = entry->second.value("bpm").toDouble();
        const QString loudPath = folder + "/" + name;
        const testsupport::TempFolder copies;
        for (const int db : { 0, 1, 6 }) {
            const QString path = db == 0 ? loudPath : copies.file(QString("%1-%2").arg(db).arg(name));
            if (db != 0) {
                ASSERT_EQ(
                    QProcess::execute("sox", { "-R", loudPath, "-b", "16", path, "gain", QString::number(-db) }), 0);
            }
            const QJsonObject ours = QJsonDocument::fromJson(fixtures::run(tool, { path, "--no-key" })).object();
            const std::string what = std::string(row.kind) + " " + std::to_string(db) + " dB down";
            EXPECT_TRUE(ours.value("tempoFound").toBool()) << what;
            EXPECT_NEAR(ours.value("bpm").toDouble(), expected, 0.04 * expected) << what;
        }
    }
}

// A track reads alike from full scale down: a decibel, six, 24 and 36 below
// it (16-bit copies, dithered as sox does, repeatably) give the tempo and the
// downbeat of the full-scale copy, file for file.
TEST(GrooveMusic, EachLevelFromFullScaleDownReadsAlike)
{
    QString folder;
    const std::map<QString, QJsonObject> truth
        = renderedExcerpts(folder, ULVO_GROOVE_SCRIPT, "analysis-groove", grooveArguments);
    const testsupport::TempFolder copies;
    const QString tool = testsupport::besideProgram(ULVO_ANALYZETOOL_PATH);
    for (const GrooveRow& row : kSweepRows) {
        const QString name = QString::fromLatin1(row.track) + ".wav";
        ASSERT_NE(truth.find(name), truth.end()) << qPrintable(name);
        const QString loudPath = folder + "/" + name;
        const QJsonObject loud = QJsonDocument::fromJson(fixtures::run(tool, { loudPath, "--no-key" })).object();
        ASSERT_TRUE(loud.value("tempoFound").toBool()) << row.kind;
        const double expected = truth.at(name).value("bpm").toDouble();
        EXPECT_NEAR(loud.value("bpm").toDouble(), expected, 0.04 * expected) << row.kind;
        for (const int db : { 1, 6, 24, 36 }) {
            const QString path = copies.file(QString("%1-%2").arg(db).arg(name));
            ASSERT_EQ(QProcess::execute("sox", { "-R", loudPath, "-b", "16", path, "gain", QString::number(-db) }), 0);
            const QJsonObject quiet = QJsonDocument::fromJson(fixtures::run(tool, { path, "--no-key" })).object();
            const std::string what = std::string(row.kind) + " " + std::to_string(db) + " dB down";
            EXPECT_TRUE(quiet.value("tempoFound").toBool()) << what;
            EXPECT_NEAR(quiet.value("bpm").toDouble(), loud.value("bpm").toDouble(), 0.02) << what;
            EXPECT_NEAR(quiet.value("downbeat").toDouble(), loud.value("downbeat").toDouble(), 0.01 * 44100.0) << what;
        }
    }
}

// Beatless pads (seeds' sets of ten files of each kind without a beat) that
// read a tempo. The octave bands' windows heard the swells of the first two
// as a beat, struck by a chord change every few beats: each read 120.8 and
// 153.9 where no note rises in time. The swells of the others keep time over
// the whole track in the bands of their notes, and hits in other bands
// struck that pulse: each read 85.6 and 85.8.
constexpr const char* kBeatlessPads[]
    = { "s7501-nobeat-pad-06", "s7612-nobeat-pad-07", "s7510-nobeat-pad-08", "s7613-nobeat-pad-07" };

QStringList padArguments(const QString& folder)
{
    QStringList pads;
    for (const char* pad : kBeatlessPads)
        pads << pad;
    return { folder, "--only", pads.join(','), "--no-beat", "10", "--formats", "wav", "--jobs", "2" };
}

TEST(RealisticMusic, PadsWhoseSwellsRecurHaveNoTempo)
{
    QString folder;
    const std::map<QString, QJsonObject> truth
        = renderedExcerpts(folder, ULVO_REALISTIC_SCRIPT, "analysis-pads", padArguments);
    const QString tool = testsupport::besideProgram(ULVO_ANALYZETOOL_PATH);
    for (const char* pad : kBeatlessPads) {
        const QString name = QString::fromLatin1(pad) + ".wav";
        ASSERT_NE(truth.find(name), truth.end()) << qPrintable(name);
        const QJsonObject ours
            = QJsonDocument::fromJson(fixtures::run(tool, { folder + "/" + name, "--no-key" })).object();
        EXPECT_FALSE(ours.value("tempoFound").toBool()) << pad;
        EXPECT_EQ(ours.value("bpm").toDouble(), 0.0) << pad;
    }
}

// Whole tracks under pink noise louder than the whole mix by RMS, as a set
// taped from the back of a noisy room. Swung hip-hop under noise 12 dB above
// it once read no tempo: its kick and bass are lost in the noise, so the
// kick's own bands hold no beat, and its beat stands out in the hats' band
// alone, in their power, sharply. The same tracks under noise 8 and 10 dB
// above, and a chill groove, read their tempo as before. Pads under such
// noise and alone have none: their swells and loops stand out in a band now
// and then, but less sharply there than a hat's strokes.
struct NoisyRow {
    const char* track;
    const char* format;
    bool beat = true;
};

// The realistic.py arguments that render each track of `rows` once, in every
// format the rows name, with `extra` before the jobs.
template <std::size_t N>
QStringList noisyRowArguments(const QString& folder, const NoisyRow (&rows)[N], const QStringList& extra)
{
    QStringList tracks;
    QStringList formats;
    for (const NoisyRow& row : rows) {
        if (!tracks.contains(row.track))
            tracks << row.track;
        if (!formats.contains(row.format))
            formats << row.format;
    }
    return QStringList { folder, "--tracks-per-genre", "1", "--no-beat", "8", "--only", tracks.join(','), "--formats",
        formats.join(',') }
    + extra + QStringList { "--jobs", "3" };
}

// Each row's file reads its truth's tempo (within 1 %) where it has a beat,
// and no tempo where it has none.
template <std::size_t N>
void expectNoisyRows(const QString& folder, const std::map<QString, QJsonObject>& truth, const NoisyRow (&rows)[N])
{
    const QString tool = testsupport::besideProgram(ULVO_ANALYZETOOL_PATH);
    for (const NoisyRow& row : rows) {
        const QString format = row.format;
        const QString name = QString::fromLatin1(row.track) + (format == "wav" ? QString() : "-" + format) + ".wav";
        const auto entry = truth.find(name);
        ASSERT_NE(entry, truth.end()) << qPrintable(name);
        const QJsonObject ours
            = QJsonDocument::fromJson(fixtures::run(tool, { folder + "/" + name, "--no-key" })).object();
        if (row.beat) {
            const double expected = entry->second.value("bpm").toDouble();
            EXPECT_TRUE(ours.value("tempoFound").toBool()) << qPrintable(name);
            EXPECT_NEAR(ours.value("bpm").toDouble(), expected, 0.01 * expected) << qPrintable(name);
        } else {
            EXPECT_FALSE(ours.value("tempoFound").toBool()) << qPrintable(name);
            EXPECT_EQ(ours.value("bpm").toDouble(), 0.0) << qPrintable(name);
        }
    }
}

const NoisyRow kNoisyRows[] = {
    { "s11000-swunghiphop-00", "pink12" },
    { "s11002-swunghiphop-00", "pink12" },
    { "s11000-swunghiphop-00", "pink10" },
    { "s11002-swunghiphop-00", "pink08" },
    { "s11000-chill-00", "pink10" },
    { "s11010-nobeat-pad-01", "wav", false },
    { "s11010-nobeat-pad-01", "pink00", false },
    { "s11010-nobeat-pad-01", "pink06", false },
    { "s11012-nobeat-pad-04", "wav", false },
    { "s11012-nobeat-pad-04", "pink00", false },
    { "s11012-nobeat-pad-04", "pink12", false },
};

QStringList noisyArguments(const QString& folder)
{
    return noisyRowArguments(folder, kNoisyRows, {});
}

TEST(RealisticMusic, ABeatUnderPinkNoiseLouderThanTheMixHasATempoAndPadsNone)
{
    QString folder;
    const std::map<QString, QJsonObject> truth
        = renderedExcerpts(folder, ULVO_REALISTIC_SCRIPT, "analysis-noisy", noisyArguments);
    expectNoisyRows(folder, truth, kNoisyRows);
}

// Whole mixes under pink noise 10 and 12 dB above them whose kick and bass
// are lost in the noise, so that no kick's band stands out, and whose
// hats' strokes stand out of it in the highest band only as far as a pad's
// loops do in some band (a harmonic-minor groove and two half-time
// dubsteps once read no tempo). A pad's partials are faint up there; alone
// its swells stand out there at most 9.7, under such noise at most 5.5.
const NoisyRow kHatsRows[] = {
    { "s11000-harmonicminor-00", "pink12" },
    { "s11002-noisydubstep-00", "pink12" },
    { "s11001-noisydubstep-00", "pink10" },
    { "s11012-nobeat-pad-04", "wav", false },
    { "s11012-nobeat-pad-04", "pink12", false },
    { "s11010-nobeat-pad-01", "pink00", false },
    { "s11010-nobeat-pad-01", "pink12", false },
};

QStringList hatsArguments(const QString& folder)
{
    return noisyRowArguments(folder, kHatsRows, { "--seconds", "60" });
}

TEST(RealisticMusic, ABeatWhoseHatsAloneStandOutOfLoudNoiseHasATempoAndPadsNone)
{
    QString folder;
    const std::map<QString, QJsonObject> truth
        = renderedExcerpts(folder, ULVO_REALISTIC_SCRIPT, "analysis-noisy-hats", hatsArguments);
    expectNoisyRows(folder, truth, kHatsRows);
}

// A hip-hop groove under pink noise 12 dB above the whole mix once read no
// tempo: its kick stands out far in its own band's power, but the bands
// together agreed on its family only half as far as noise may. Noise never
// stands out so in a kick's band; pads alone and under a soft hiss do, and
// their hits keep them beatless.
const NoisyRow kKickRows[] = {
    { "s11000-hiphop-00", "pink12" },
    { "s11000-hiphop-00", "pink10" },
    { "s11013-nobeat-pad-04", "hiss", false },
    { "s11011-nobeat-pad-00", "wav", false },
    { "s11010-nobeat-white-00", "pink12", false },
};

QStringList kickArguments(const QString& folder)
{
    return noisyRowArguments(folder, kKickRows, { "--seconds", "60" });
}

TEST(RealisticMusic, AKickStandingOutOfLoudNoiseInItsOwnBandHasATempoAndPadsNone)
{
    QString folder;
    const std::map<QString, QJsonObject> truth
        = renderedExcerpts(folder, ULVO_REALISTIC_SCRIPT, "analysis-noisy-kick", kickArguments);
    expectNoisyRows(folder, truth, kKickRows);
}

// One drops at 72-75 under pink noise 10 and 12 dB above the whole mix are
// heard only over the whole track, whose pulse reads at its member nearest
// 120 BPM: they once read twice their tempo. Their kick and rim fall on the
// third beat alone, so at twice the tempo the bars alternate, and they read
// at their own. A four on the floor and a techno beat under the same noise,
// heard the same way, keep their tempo: their bars are alike.
struct OneDropRow {
    const char* track;
    const char* format;
};

const OneDropRow kOneDropRows[] = {
    { "s11500-onedrop-02", "pink10" },
    { "s11500-onedrop-02", "pink12" },
    { "s11501-onedrop-02", "pink10" },
    { "s11501-onedrop-03", "pink12" },
    { "s11502-house-00", "pink10" },
    { "s11502-techno-00", "pink12" },
};

QStringList oneDropArguments(const QString& folder)
{
    QStringList tracks;
    QStringList formats;
    for (const OneDropRow& row : kOneDropRows) {
        if (!tracks.contains(row.track))
            tracks << row.track;
        if (!formats.contains(row.format))
            formats << row.format;
    }
    return { folder, "--tracks-per-genre", "4", "--no-beat", "0", "--only", tracks.join(','), "--formats",
        formats.join(','), "--seconds", "60", "--jobs", "3" };
}

TEST(RealisticMusic, AOneDropUnderPinkNoiseLouderThanTheMixReadsItsTempoNotTwice)
{
    QString folder;
    const std::map<QString, QJsonObject> truth
        = renderedExcerpts(folder, ULVO_REALISTIC_SCRIPT, "analysis-noisy-onedrop", oneDropArguments);
    const QString tool = testsupport::besideProgram(ULVO_ANALYZETOOL_PATH);
    for (const OneDropRow& row : kOneDropRows) {
        const QString name = QString::fromLatin1(row.track) + "-" + row.format + ".wav";
        const auto entry = truth.find(name);
        ASSERT_NE(entry, truth.end()) << qPrintable(name);
        const QJsonObject ours
            = QJsonDocument::fromJson(fixtures::run(tool, { folder + "/" + name, "--no-key" })).object();
        const double expected = entry->second.value("bpm").toDouble();
        EXPECT_TRUE(ours.value("tempoFound").toBool()) << qPrintable(name);
        EXPECT_NEAR(ours.value("bpm").toDouble(), expected, 0.01 * expected) << qPrintable(name);
    }
}

// Bars of 3/4 that read two thirds of their tempo, 30 s excerpts of seeds'
// sets of eight tracks a genre: a kick on one and on the "and" of two and a
// snare on three at 152 (101.3 before: the kicks recur at the voted beat,
// the snare falls a third of it after them), and a kick on one and snares
// on two and three at 179 (119.3 before: its eighths are the triplets of a
// reading a fourth above its vote, half its beat, but its kicks and snares
// keep to its own beats).
QStringList threeFourArguments(const QString& folder)
{
    return { folder, "--tracks-per-genre", "8", "--no-beat", "0", "--only", "s12201-threefour-07,s10021-threefour-00",
        "--formats", "wav", "--seconds", "30", "--jobs", "2" };
}

TEST(RealisticMusic, BarsOfThreeReadTheirBeatNotTwoThirdsOfIt)
{
    QString folder;
    const std::map<QString, QJsonObject> truth
        = renderedExcerpts(folder, ULVO_REALISTIC_SCRIPT, "analysis-threefour", threeFourArguments);
    const QString tool = testsupport::besideProgram(ULVO_ANALYZETOOL_PATH);
    for (const char* track : { "s12201-threefour-07", "s10021-threefour-00" }) {
        const QString name = QString::fromLatin1(track) + ".wav";
        const auto entry = truth.find(name);
        ASSERT_NE(entry, truth.end()) << qPrintable(name);
        const QJsonObject ours
            = QJsonDocument::fromJson(fixtures::run(tool, { folder + "/" + name, "--no-key" })).object();
        const double expected = entry->second.value("bpm").toDouble();
        EXPECT_TRUE(ours.value("tempoFound").toBool()) << qPrintable(name);
        EXPECT_NEAR(ours.value("bpm").toDouble(), expected, 0.04 * expected) << qPrintable(name);
    }
}

// A beatless pad whose swells keep time over the whole track in the bands
// of its notes, struck by hits in the others, in ranges 78-155, 98-195,
// 100-200 and 110-220 (80.4 and 160.9) and in no other: whether such a pulse
// is kept was judged in the range's octave. A range decides only which
// member of a family is told, never whether the track has a beat.
QStringList rangePadArguments(const QString& folder)
{
    return { folder, "--only", "s9803-nobeat-pad-07", "--no-beat", "25", "--formats", "wav", "--jobs", "1" };
}

TEST(RealisticMusic, APadWithoutABeatHasNoTempoInAnyRange)
{
    QString folder;
    const std::map<QString, QJsonObject> truth
        = renderedExcerpts(folder, ULVO_REALISTIC_SCRIPT, "analysis-pads-ranges", rangePadArguments);
    const QString name = "s9803-nobeat-pad-07.wav";
    ASSERT_NE(truth.find(name), truth.end());
    const QString tool = testsupport::besideProgram(ULVO_ANALYZETOOL_PATH);
    for (const auto& [minimum, maximum] :
        { std::pair { 58, 195 }, std::pair { 58, 115 }, std::pair { 68, 135 }, std::pair { 78, 155 },
            std::pair { 88, 175 }, std::pair { 98, 195 }, std::pair { 100, 200 }, std::pair { 110, 220 } }) {
        const QJsonObject ours
            = QJsonDocument::fromJson(fixtures::run(tool,
                                          { folder + "/" + name, "--no-key", "--min", QString::number(minimum), "--max",
                                              QString::number(maximum) }))
                  .object();
        EXPECT_FALSE(ours.value("tempoFound").toBool()) << minimum << "-" << maximum;
        EXPECT_EQ(ours.value("bpm").toDouble(), 0.0) << minimum << "-" << maximum;
    }
}

// A reggae at 82.7 BPM in its lo-fi copy: its hits play three positions of
// its bar in most bars, and its notes change on every offbeat (the skank)
// as much as on the beats, as a fast piece's change on every faster beat;
// but the drums halve the reading twice as fast, whose bars alternate (the
// drop in every other one), and that stands: read 165.4 while the notes'
// test did not leave such readings alone.
constexpr const char* kSkankTrack = "s12005-reggae-02";

QStringList skankArguments(const QString& folder)
{
    return { folder, "--tracks-per-genre", "8", "--only", kSkankTrack, "--seconds", "30", "--formats", "lofi", "--jobs",
        "1" };
}

TEST(RealisticMusic, AReggaeWhoseSkankChangesItsNotesOnEveryOffbeatKeepsItsTempo)
{
    QString folder;
    const std::map<QString, QJsonObject> truth
        = renderedExcerpts(folder, ULVO_REALISTIC_SCRIPT, "analysis-skank", skankArguments);
    const QString name = QString::fromLatin1(kSkankTrack) + "-lofi.wav";
    const auto entry = truth.find(name);
    ASSERT_NE(entry, truth.end()) << qPrintable(name);
    const QJsonObject ours = QJsonDocument::fromJson(
        fixtures::run(testsupport::besideProgram(ULVO_ANALYZETOOL_PATH), { folder + "/" + name, "--no-key" }))
                                 .object();
    const double expected = entry->second.value("bpm").toDouble();
    EXPECT_TRUE(ours.value("tempoFound").toBool());
    EXPECT_NEAR(ours.value("bpm").toDouble(), expected, 0.04 * expected);
}

} // namespace
