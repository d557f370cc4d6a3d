// Unpacking set packages into real folders: sox audio packed, unpacked and
// compared byte for byte, re-imports, renamed sets and refused packages
// that leave nothing outside their folders.

#include "padsetpackages.h"
#include "toolrun.h"

#include "libjobs/adding/paddecksutils.h"

#include "testsupport/tempfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

using namespace libjobstest;
using Outcome = PadDecksUtils::PackageImport::Outcome;

QByteArray soxWav(const QString& path, const char* frequency)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), { "-n", "-r", "44100", "-c", "2", path, "synth", "0.3", "sine", frequency });
    EXPECT_TRUE(sox.waitForFinished(60000));
    EXPECT_EQ(sox.exitCode(), 0);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A drum set's state file with its id and the pads' packed sample paths.
QByteArray drumState(const char* id, const QStringList& samples, const char* setName = "Beats")
{
    QJsonObject pads;
    for (int i = 0; i < samples.size(); ++i)
        pads[QStringLiteral("Pad%1").arg(i + 1)] = QJsonObject { { "children",
            QJsonObject { { "SamplePath", QJsonObject { { "string", samples[i] }, { "type", 8 } } } } } };
    QJsonObject deck { { "UniqueStateID", QJsonObject { { "string", QString::fromLatin1(id) }, { "type", 8 } } },
        { "SetName", QJsonObject { { "string", QString::fromUtf8(setName) }, { "type", 8 } } }, { "children", pads } };
    return QJsonDocument(
        QJsonObject { { "info", QJsonObject { { "version", "1.0" } } }, { "data", QJsonObject { { "ZIR", deck } } } })
        .toJson(QJsonDocument::Indented);
}

constexpr const char* kIdA = "{0b5c3c2e-7a44-4f64-9d6e-2d7f7f4b1c11}";
constexpr const char* kIdB = "{99999999-7a44-4f64-9d6e-2d7f7f4b1c11}";

class PadSetImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : { "kick", "snare", "hat" })
            audio.emplace_back(QString::fromLatin1(name) + ".wav",
                soxWav(folder.file(QString::fromLatin1(name) + ".wav"), name[0] == 'k' ? "60" : "900"));
    }
    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(folder.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    PadDecksUtils::PackageImport import(const QString& package) const
    {
        return PadDecksUtils::importPackage(
            folder.file("User/DrumDecks"), folder.file("User/ImportedAudio/DrumDeck"), package, "DrumDeck");
    }
    // Every file below the user folder with its bytes.
    std::map<QString, QByteArray> userFiles() const
    {
        std::map<QString, QByteArray> files;
        QDirIterator it(folder.file("User"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files[path] = readFile(path);
        }
        return files;
    }
    QString beatsPackage(const char* id, const char* file = "beats.drumset") const
    {
        const QStringList samples { "$ImportedAudio/DrumDeck/kick.wav", "$ImportedAudio/DrumDeck/snare.wav",
            "$ImportedAudio/DrumDeck/hat.wav" };
        return write(QString::fromLatin1(file),
            setPackage(kDrumMagic, 14, QStringLiteral("Beats.jdrumset"), drumState(id, samples), audio));
    }

    testsupport::TempFolder folder;
    std::vector<std::pair<QString, QByteArray>> audio;
};

QString samplePath(const QString& stateFile, int pad)
{
    const QJsonObject root = QJsonDocument::fromJson(readFile(stateFile)).object();
    return root["data"]["ZIR"]["children"][QStringLiteral("Pad%1").arg(pad)]["children"]["SamplePath"]["string"]
        .toString();
}

TEST_F(PadSetImportTest, UnpacksReImportsAndRenames)
{
    const PadDecksUtils::PackageImport first = import(beatsPackage(kIdA));
    ASSERT_EQ(first.outcome, Outcome::Installed) << first.error.toStdString();
    EXPECT_EQ(first.setFilePath, folder.file("User/DrumDecks/Beats.jdrumset"));
    EXPECT_EQ(first.setName, "Beats");
    for (const auto& [name, bytes] : audio)
        EXPECT_EQ(readFile(folder.file("User/ImportedAudio/DrumDeck/Beats/" + name)), bytes) << name.toStdString();
    EXPECT_EQ(samplePath(first.setFilePath, 1), "$ImportedAudio/DrumDeck/Beats/kick.wav");
    EXPECT_EQ(samplePath(first.setFilePath, 3), "$ImportedAudio/DrumDeck/Beats/hat.wav");

    const std::map<QString, QByteArray> installed = userFiles();
    const PadDecksUtils::PackageImport again = import(beatsPackage(kIdA));
    EXPECT_EQ(again.outcome, Outcome::AlreadyInstalled);
    EXPECT_EQ(again.setFilePath, first.setFilePath);
    EXPECT_FALSE(again.bracketed);
    EXPECT_EQ(userFiles(), installed);

    const PadDecksUtils::PackageImport other = import(beatsPackage(kIdB, "other.drumset"));
    ASSERT_EQ(other.outcome, Outcome::Renamed);
    EXPECT_TRUE(other.bracketed);
    EXPECT_EQ(other.setName, "Beats(2)");
    EXPECT_EQ(other.setFilePath, folder.file("User/DrumDecks/Beats(2).jdrumset"));
    EXPECT_EQ(samplePath(other.setFilePath, 2), "$ImportedAudio/DrumDeck/Beats(2)/snare.wav");
    EXPECT_EQ(readFile(first.setFilePath), installed.at(first.setFilePath));

    const PadDecksUtils::PackageImport otherAgain = import(folder.file("other.drumset"));
    EXPECT_EQ(otherAgain.outcome, Outcome::AlreadyInstalled);
    EXPECT_TRUE(otherAgain.bracketed);
    EXPECT_EQ(otherAgain.setFilePath, other.setFilePath);
}

TEST_F(PadSetImportTest, ExistingAudioIsNeverOverwritten)
{
    ASSERT_TRUE(QDir().mkpath(folder.file("User/ImportedAudio/DrumDeck/Beats")));
    write("User/ImportedAudio/DrumDeck/Beats/kick.wav", "mine");
    ASSERT_EQ(import(beatsPackage(kIdA)).outcome, Outcome::Installed);
    EXPECT_EQ(readFile(folder.file("User/ImportedAudio/DrumDeck/Beats/kick.wav")), QByteArray("mine"));
    EXPECT_EQ(readFile(folder.file("User/ImportedAudio/DrumDeck/Beats/snare.wav")), audio[1].second);
}

TEST_F(PadSetImportTest, RewritesAreMadeOnTheParsedDocument)
{
    // A set name with a quote stays valid JSON; only token paths change.
    const QByteArray state
        = drumState(kIdA, { "$ImportedAudio/DrumDeck/$SetName/kick.wav", "/music/Beats/x.wav" }, "Say \"Beats\"");
    ASSERT_EQ(import(write("q.drumset", setPackage(kDrumMagic, 14, "Beats.jdrumset", state, audio))).outcome,
        Outcome::Installed);
    const QString installed = folder.file("User/DrumDecks/Beats.jdrumset");
    QJsonParseError error;
    QJsonDocument::fromJson(readFile(installed), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(samplePath(installed, 1), "$ImportedAudio/DrumDeck/Beats/kick.wav");
    EXPECT_EQ(samplePath(installed, 2), "/music/Beats/x.wav");
}

TEST_F(PadSetImportTest, RefusedPackagesWriteNothingOutsideTheirFolders)
{
    const QByteArray state = drumState(kIdA, { "$ImportedAudio/kick.wav" });
    QByteArray hugeEntry = setPackage(kDrumMagic, 14, "Beats.jdrumset", state, { { "kick.wav", "" } });
    hugeEntry.chop(4);
    hugeEntry += QByteArray::fromHex("FFFFFFF0") + QByteArray(10, 'x');
    const QByteArray whole = setPackage(kDrumMagic, 14, "Beats.jdrumset", state, audio);
    struct Case {
        const char* name;
        const char* file;
        QByteArray bytes;
        bool installs; // the set itself is fine, only the bad entry is dropped
    };
    const Case cases[] = {
        { "wrong magic", "a.drumset", setPackage(kClipMagic, 14, "Beats.jdrumset", state, audio), false },
        { "version 13", "a.drumset", setPackage(kDrumMagic, 13, "Beats.jdrumset", state, audio), false },
        { "state name with a folder", "a.drumset", setPackage(kDrumMagic, 14, "../x.jdrumset", state, audio), false },
        { "truncated header", "a.drumset", whole.left(20), false },
        { "state file no JSON", "a.drumset", setPackage(kDrumMagic, 14, "Beats.jdrumset", "{ not json", audio), false },
        { "not a package's extension", "a.jdrumset", whole, false },
        { "entry with a folder", "a.drumset",
            setPackage(kDrumMagic, 14, "Beats.jdrumset", state, { { "../kick.wav", "x" } }), true },
        { "4 GB entry over 10 bytes", "a.drumset", hugeEntry, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder scratch;
        const QString package = scratch.file(c.file);
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        const PadDecksUtils::PackageImport result = PadDecksUtils::importPackage(
            scratch.file("User/DrumDecks"), scratch.file("User/ImportedAudio/DrumDeck"), package, "DrumDeck");
        EXPECT_EQ(result.outcome, c.installs ? Outcome::Installed : Outcome::Failed);
        QStringList written;
        QDirIterator it(scratch.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            written << QDir(scratch.path()).relativeFilePath(it.next());
        written.sort();
        EXPECT_EQ(written,
            c.installs ? QStringList({ "User/DrumDecks/Beats.jdrumset", QString::fromLatin1(c.file) })
                       : QStringList({ QString::fromLatin1(c.file) }));
    }
}

TEST_F(PadSetImportTest, TheToolInstallsReImportsAndRefuses)
{
    ASSERT_TRUE(QDir().mkpath(folder.file("Drives")));
    const QString package = beatsPackage(kIdA);
    const ToolRun first = runTool(folder, { "add", "--user-data", folder.file("User"), package });
    EXPECT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_TRUE(first.output.contains("deck set: " + folder.file("User/DrumDecks/Beats.jdrumset") + " (installed)"))
        << first.output.toStdString();
    const ToolRun again = runTool(folder, { "add", "--user-data", folder.file("User"), package });
    EXPECT_TRUE(again.output.contains("(already installed)")) << again.output.toStdString();
    const ToolRun renamed
        = runTool(folder, { "add", "--user-data", folder.file("User"), beatsPackage(kIdB, "other.drumset") });
    EXPECT_TRUE(renamed.output.contains("(renamed Beats(2))")) << renamed.output.toStdString();
    const QString bad = write("bad.drumset", setPackage(kDrumMagic, 13, "Beats.jdrumset", "{}"));
    const ToolRun refused = runTool(folder, { "add", "--user-data", folder.file("User"), bad });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.output.contains("failed: " + bad)) << refused.output.toStdString();
}

} // namespace
