#pragma once
// legacy_convert run on generated libraries onto a folder-backed drive in a
// temporary folder, with the drive-database inspector's view of the result.

#include "testsupport/besideprogram.h"

#include "drivetestsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace converttest
{

using namespace drivetest;

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline ToolRun run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    ToolRun result;
    if (!process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

struct Spec {
    QString folder;
    QString file;
    QString title;
    QString artist;
    int bpm;
};

// Every plain file below `folder` (links not followed) by its path there,
// with its bytes.
inline std::map<QString, Bytes> filesBelow(const QString& folder)
{
    std::map<QString, Bytes> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = readBytes(path.toStdString());
    }
    return files;
}

inline QString fullPath(const Spec& s)
{
    return s.folder + s.file;
}

class ConvertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_dir = m_temp.path();
        m_drive = m_dir + "/drive";
        ASSERT_TRUE(QDir().mkpath(m_drive));
        ASSERT_TRUE(QDir().mkpath(m_dir + "/src"));
        m_sox = QStandardPaths::findExecutable("sox");
    }

    std::vector<Spec> library(int count) const
    {
        const char* artists[] = { "Luma", "  Luma", "Orbit", "The Vectors" };
        const char* titles[] = { "The Night", "a Dawn", "Zenith", "an Echo", "Bloom", "Carbon", "Drift" };
        std::vector<Spec> out;
        for (int i = 0; i < count; ++i)
            out.push_back({ QStringLiteral("KESTROMDJ2/ZDJ_MUSIC/%1/").arg(i % 3 == 0 ? "House" : "Techno"),
                QStringLiteral("track %1.wav").arg(i), QStringLiteral("%1 %2").arg(titles[i % 7]).arg(i),
                artists[i % 4], 100 + 3 * i });
        return out;
    }

    // Generated audio for the first `withAudio` tracks.
    QJsonObject json(const std::vector<Spec>& specs, std::size_t withAudio = 0)
    {
        QJsonArray tracks;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            const Spec& s = specs[i];
            QJsonObject t { { "path", s.folder }, { "fileName", s.file }, { "title", s.title }, { "artist", s.artist },
                { "album", "Album" }, { "genre", "House" }, { "key", "8A" }, { "bpm", s.bpm }, { "averageBpm", s.bpm },
                { "cues", QJsonArray { 1000, QJsonValue() } },
                { "beats", QJsonArray { QJsonArray { 500, s.bpm * 10 }, QJsonArray { 1000, s.bpm * 10 } } },
                { "anchors", QJsonArray { QJsonArray { 500, 0 } } } };
            if (i < withAudio) {
                const QString wav = QStringLiteral("%1/src/%2.wav").arg(m_dir).arg(i);
                if (!QFile::exists(wav)) {
                    EXPECT_EQ(run(m_sox,
                                  { "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "0.2", "sine",
                                      QString::number(220 + 10 * i) })
                                  .exitCode,
                        0);
                }
                t.insert("source", wav);
            }
            tracks.append(t);
        }
        QJsonObject lib { { "tracks", tracks } };
        if (specs.size() >= 3) {
            lib.insert("playlists", QJsonObject { { "Mix", QJsonArray { fullPath(specs[0]), fullPath(specs[2]) } } });
            lib.insert("crates",
                QJsonObject { { "Deep/House", QJsonArray { fullPath(specs[1]) } },
                    { "Deep", QJsonArray { fullPath(specs[0]) } } });
            lib.insert("history", QJsonArray { fullPath(specs[2]) });
        }
        return lib;
    }

    ToolRun convert(const QJsonObject& lib, const QProcessEnvironment& env = {})
    {
        QFile file(m_dir + "/lib.json");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(lib).toJson());
        file.close();
        return run(testsupport::besideProgram(ULVO_LEGACY_CONVERT_PATH), { m_dir + "/lib.json", m_drive }, env);
    }

    static void expectCounts(const ToolRun& r, int added, int deleted, int refused)
    {
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("Legacy Database Open\n")) << r.out.toStdString();
        EXPECT_TRUE(r.out.endsWith(QStringLiteral("Legacy Database Close\nadded %1\ndeleted %2\nrefused %3\n")
                                       .arg(added)
                                       .arg(deleted)
                                       .arg(refused)))
            << r.out.toStdString();
    }

    // The inspector's view of the workspace, its check passed.
    QJsonObject inspect()
    {
        const ToolRun r
            = run(testsupport::besideProgram(ULVO_LEGACY_INSPECT_PATH), { "--check", m_drive + "/KESTROMDJ2/qbeWork" });
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8()).object().value("indexes").toObject();
    }

    static QJsonObject entries(const QJsonObject& indexes, const char* name)
    {
        return indexes.value(name).toObject().value("entries").toObject();
    }

    // No index keeps a track, a value or a row that is not registered.
    static void expectNoStaleEntry(const QJsonObject& ix)
    {
        const QJsonObject master = entries(ix, "MSC_MST");
        std::set<unsigned> tracks;
        std::map<QString, std::set<unsigned>> used;
        const std::pair<const char*, const char*> fields[] = { { "GNR_MST", "genre" }, { "ART_MST", "artist" },
            { "ALB_MST", "album" }, { "PTH_MST", "folder_path" }, { "CMM_MST", "comment" },
            { "MSK_MST", "musical_key" }, { "LBL_MST", "label" }, { "FNM_MST", "file_name" } };
        for (auto it = master.begin(); it != master.end(); ++it) {
            tracks.insert(it.key().toUInt());
            for (const auto& [index, field] : fields)
                used[index].insert(static_cast<unsigned>(it.value().toObject().value(field).toDouble()));
        }
        for (const char* keyed : { "MSC_TITLE", "MSC_MEMO", "MSC_ISFILE" }) {
            const QJsonObject e = entries(ix, keyed);
            EXPECT_EQ(static_cast<std::size_t>(e.size()), tracks.size()) << keyed;
            for (auto it = e.begin(); it != e.end(); ++it)
                EXPECT_TRUE(tracks.count(it.key().toUInt())) << keyed << " " << it.key().toStdString();
        }
        const char* byTrack[] = { "PTH_TBL", "CMM_TBL", "MSK_TBL", "GNR_TBL", "ART_TBL", "ALB_TBL", "BPM_TBL",
            "PBC_TBL", "RYR_TBL", "DAD_TBL", "DRT_TBL", "TRN_TBL", "FNM_TBL", "MEM_TBL", "LBL_TBL", "BTR_TBL",
            "TTL_SRT", "TTB_SRT", "FPT_SRT", "TTL_UNQ_SRT" };
        for (const char* index : byTrack) {
            std::size_t pairs = 0;
            const QJsonObject e = entries(ix, index);
            for (auto it = e.begin(); it != e.end(); ++it)
                for (const QJsonValue id : it.value().toArray()) {
                    ++pairs;
                    EXPECT_TRUE(tracks.count(static_cast<unsigned>(id.toDouble()))) << index;
                }
            EXPECT_EQ(pairs, tracks.size()) << index;
        }
        const std::pair<const char*, std::pair<const char*, const char*>> values[]
            = { { "GNR_MST", { "GNRSRT", "GNR_UNQ_SRT" } }, { "ART_MST", { "ART_SRT", "ART_UNQ_SRT" } },
                  { "ALB_MST", { "ALB_SRT", "ALB_UNQ_SRT" } }, { "PTH_MST", { "PTH_SRT", "PTH_UNQ_SRT" } },
                  { "CMM_MST", { "CMM_SRT", "CMM_UNQ_SRT" } }, { "MSK_MST", { "MSK_SRT", "MSK_UNQ_SRT" } },
                  { "LBL_MST", { "LBL_SRT", "LBL_UNQ_SRT" } }, { "FNM_MST", { "FNM_SRT", "FNM_UNQ_SRT" } } };
        for (const auto& [index, sorts] : values) {
            const QJsonObject e = entries(ix, index);
            std::set<unsigned> keys;
            for (auto it = e.begin(); it != e.end(); ++it)
                keys.insert(it.key().toUInt());
            EXPECT_EQ(keys, used[index]) << index;
            for (const char* sort : { sorts.first, sorts.second }) {
                std::set<unsigned> ids;
                const QJsonObject s = entries(ix, sort);
                for (auto it = s.begin(); it != s.end(); ++it)
                    for (const QJsonValue id : it.value().toArray())
                        ids.insert(static_cast<unsigned>(id.toDouble()));
                EXPECT_EQ(ids, keys) << sort;
            }
        }
        std::set<unsigned> searched;
        const QJsonObject grams = entries(ix, "KEY_SCH");
        for (auto it = grams.begin(); it != grams.end(); ++it)
            for (const QJsonValue hit : it.value().toArray())
                searched.insert(static_cast<unsigned>(hit.toArray().at(0).toDouble()));
        EXPECT_EQ(searched, tracks);
    }

    // Track ids by full path.
    static std::map<QString, unsigned> ids(const QJsonObject& ix)
    {
        std::map<QString, unsigned> out;
        const QJsonObject e = entries(ix, "FPT_SRT");
        for (auto it = e.begin(); it != e.end(); ++it) {
            EXPECT_EQ(it.value().toArray().size(), 1) << it.key().toStdString();
            out[it.key()] = static_cast<unsigned>(it.value().toArray().at(0).toDouble());
        }
        return out;
    }

    // Makes `to` a copy of `from` (files and folders; no links in them).
    static void copyDrive(const QString& from, const QString& to)
    {
        ASSERT_TRUE(QDir(to).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(to));
        QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString target = to + "/" + QDir(from).relativeFilePath(path);
            if (it.fileInfo().isDir())
                ASSERT_TRUE(QDir().mkpath(target));
            else
                ASSERT_TRUE(QFile::copy(path, target)) << path.toStdString();
        }
    }

    std::string drivePath(const QString& relative) const { return (m_drive + "/" + relative).toStdString(); }

    QTemporaryDir m_temp;
    QString m_dir;
    QString m_drive;
    QString m_sox;
};

} // namespace converttest
