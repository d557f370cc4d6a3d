#include "refreshfixtures.h"

#include "audiofiles.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace refreshfixtures
{

namespace
{

void run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(120000)) << qPrintable(program);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << qPrintable(program);
    EXPECT_EQ(process.exitCode(), 0) << qPrintable(program) << ": " << process.readAll().toStdString();
}

// Builds the markers object as the other program stores it (version 1.1,
// entries of name, length and body, a closing zero byte; base64 behind
// another version pair) and the cover frame.
const char* const kAddExtras = R"(
import base64, json, struct, sys
from mutagen.id3 import ID3, GEOB, APIC
path, spec = sys.argv[1], json.loads(sys.argv[2])
body = b""
for c in spec["cues"]:
    data = struct.pack(">hII", c["index"], c["ms"], c["rgb"]) + b"\x00\x00" + c["name"].encode() + b"\x00"
    body += b"CUE\x00" + struct.pack(">I", len(data)) + data
for l in spec["loops"]:
    data = struct.pack(">hIIII", l["index"], l["start"], l["end"], 0xFFFFFFFF, l["rgb"]) + b"\x00\x00" + l["name"].encode() + b"\x00"
    body += b"LOOP\x00" + struct.pack(">I", len(data)) + data
tags = ID3(path)
if spec["cues"] or spec["loops"]:
    payload = b"\x01\x01" + body + b"\x00"
    tags.add(GEOB(encoding=0, mime="application/octet-stream", filename="", desc="Serato Markers2",
                  data=b"\x01\x01" + base64.b64encode(payload)))
if spec["cover"]:
    with open(spec["cover"], "rb") as f:
        tags.add(APIC(encoding=0, mime="image/png", type=3, desc="", data=f.read()))
tags.save(v2_version=3)
)";

std::string rows(const std::string& file, const std::string& sql, bool all)
{
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            bool first = true;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(statement, 0);
                out += (first ? "" : ",") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
                first = false;
                if (!all)
                    break;
            }
        } else {
            ADD_FAILURE() << sqlite3_errmsg(db) << ": " << sql;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return out;
}

} // namespace

void ffmpegFile(const QString& path, const QStringList& arguments)
{
    ASSERT_TRUE(libjobstest::makeAudioFile(path, arguments)) << qPrintable(path);
}

QStringList taggedMp3Arguments()
{
    // Without the Xing frame the bit rate is that of the frames, not an average over a short file.
    return { "-ar", "44100", "-ac", "2", "-b:a", "320k", "-write_xing", "0", "-id3v2_version", "3", "-metadata",
        "TBPM=127.6", "-metadata", "TKEY=Am" };
}

void addId3Extras(const QString& path, const std::vector<SeratoCue>& cues, const std::vector<SeratoLoop>& loops,
    const QString& coverPng)
{
    QJsonArray cueArray;
    for (const SeratoCue& cue : cues)
        cueArray.append(QJsonObject { { "index", cue.index }, { "ms", cue.milliseconds },
            { "rgb", static_cast<qint64>(cue.rgb) }, { "name", QString::fromStdString(cue.name) } });
    QJsonArray loopArray;
    for (const SeratoLoop& loop : loops)
        loopArray.append(
            QJsonObject { { "index", loop.index }, { "start", loop.startMilliseconds }, { "end", loop.endMilliseconds },
                { "rgb", static_cast<qint64>(loop.rgb) }, { "name", QString::fromStdString(loop.name) } });
    const QJsonObject spec { { "cues", cueArray }, { "loops", loopArray }, { "cover", coverPng } };
    // The system's interpreter: it is the one with Debian's mutagen.
    run(QStringLiteral("/usr/bin/python3"),
        { "-c", kAddExtras, path, QString::fromUtf8(QJsonDocument(spec).toJson(QJsonDocument::Compact)) });
}

void writeCover(const QString& path, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    ASSERT_TRUE(image.save(path, "PNG"));
}

std::string query(const std::string& file, const std::string& sql)
{
    return rows(file, sql, false);
}

std::string queryAll(const std::string& file, const std::string& sql)
{
    return rows(file, sql, true);
}

Library::Library(const testsupport::TempFolder& folder)
    : m_folder(folder.path().toStdString())
{
    QDir(folder.path()).mkpath("Library");
    QDir(folder.path()).mkpath("Music");
    EXPECT_TRUE(librarian->addDefaultDevice(m_folder + "/Library"));
}

std::shared_ptr<librarian::Track> Library::add(const std::string& path)
{
    librarian::Track track;
    track._path.setValue(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    track._filename.setValue(name);
    track._title.setValue(name);
    EXPECT_EQ(librarian->addTrack(track), librarian::Ok);
    auto stored = librarian->findTrackByPath(path);
    EXPECT_TRUE(stored) << path;
    return stored;
}

std::shared_ptr<librarian::Track> Library::reload(const librarian::Track& track) const
{
    return librarian->getTrackByUniversalId(track.getUniversalId());
}

std::string Library::integer(const librarian::Track& track, int category) const
{
    return query(metaData(),
        "SELECT value FROM MetaDataInteger WHERE id = " + std::to_string(track._id.getValue())
            + " AND type = " + std::to_string(category));
}

std::string Library::text(const librarian::Track& track, int category) const
{
    return query(metaData(),
        "SELECT text FROM MetaData WHERE id = " + std::to_string(track._id.getValue())
            + " AND type = " + std::to_string(category));
}

std::string Library::column(const librarian::Track& track, const std::string& column) const
{
    return query(metaData(), "SELECT " + column + " FROM Track WHERE id = " + std::to_string(track._id.getValue()));
}

} // namespace refreshfixtures
