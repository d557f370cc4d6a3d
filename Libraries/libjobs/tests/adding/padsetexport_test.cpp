// Writing set packages: sox audio packed and unpacked again byte for byte,
// the header as Qt's own data stream reads it, and refused or failed
// exports that leave an older package as it was.

#include "padsetpackages.h"

#include "libjobs/adding/paddecksutils.h"

#include "testsupport/tempfolder.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

using namespace libjobstest;
using Outcome = PadDecksUtils::PackageImport::Outcome;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PadSetExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : { "kick", "snare", "hat" }) {
            const QString path = folder.file(QString::fromLatin1(name) + ".wav");
            QProcess sox;
            sox.start(QStringLiteral("sox"),
                { "-n", "-r", "44100", "-c", "2", path, "synth", "0.3", "sine", name[0] == 'k' ? "60" : "900" });
            ASSERT_TRUE(sox.waitForFinished(60000));
            ASSERT_EQ(sox.exitCode(), 0);
            audio << path;
        }
        state = folder.write("tmp/Beats.jdrumset",
            "{\"data\": {\"ZIR\": {\"UniqueStateID\": {\"string\": \"{0b5c3c2e-7a44-4f64-9d6e-2d7f7f4b1c11}\", "
            "\"type\": 8}, \"Pad1\": {\"string\": \"$ImportedAudio/DrumDeck/kick.wav\", \"type\": 8}}}}");
    }

    testsupport::TempFolder folder;
    QStringList audio;
    QString state;
};

TEST_F(PadSetExportTest, PacksStateAndAudioThatUnpackByteForByte)
{
    const QString package = folder.file("Beats.drumset");
    ASSERT_TRUE(PadDecksUtils::exportStateAndAudio(state, { "kick.wav", "snare.wav", "hat.wav" }, audio, package));

    // The header as Qt's own stream reads it.
    QFile file(package);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_5_1);
    qint32 magic = 0;
    qint32 version = 0;
    QString stateName;
    QByteArray stateBytes;
    in >> magic >> version >> stateName >> stateBytes;
    EXPECT_EQ(magic, kDrumMagic);
    EXPECT_EQ(version, 14);
    EXPECT_EQ(stateName, "Beats.jdrumset");
    EXPECT_EQ(stateBytes, readFile(state));
    int entries = 0;
    for (; !in.atEnd(); ++entries) {
        QString name;
        QByteArray content;
        in >> name >> content;
        EXPECT_EQ(content, readFile(audio.value(entries))) << name.toStdString();
    }
    EXPECT_EQ(entries, 3);

    const PadDecksUtils::PackageImport import = PadDecksUtils::importPackage(
        folder.file("User/DrumDecks"), folder.file("User/ImportedAudio/DrumDeck"), package, "DrumDeck");
    ASSERT_EQ(import.outcome, Outcome::Installed) << import.error.toStdString();
    for (const char* name : { "kick", "snare", "hat" }) {
        const QString file = QString::fromLatin1(name) + ".wav";
        EXPECT_EQ(readFile(folder.file("User/ImportedAudio/DrumDeck/Beats/" + file)), readFile(folder.file(file)))
            << name;
    }
    EXPECT_TRUE(readFile(import.setFilePath).contains("$ImportedAudio/DrumDeck/Beats/kick.wav"));
}

TEST_F(PadSetExportTest, SharedMissingAndOddEntriesAreLeftOut)
{
    const QString package = folder.file("Beats.drumset");
    // Pad 2 shares pad 1's file (no packed name), pad 3 has no sample, pad 4's
    // file is missing, pad 5's sample is a folder.
    ASSERT_TRUE(PadDecksUtils::exportStateAndAudio(state, { "kick.wav", "", "", "gone.wav", "dir.wav", "hat.wav" },
        { audio[0], audio[0], "", folder.file("gone.wav"), folder.path(), audio[2] }, package));
    const QByteArray expected = setPackage(kDrumMagic, 14, "Beats.jdrumset", readFile(state),
        { { "kick.wav", readFile(audio[0]) }, { "hat.wav", readFile(audio[2]) } });
    EXPECT_EQ(readFile(package), expected);
}

TEST_F(PadSetExportTest, ARefusedOrFailedExportLeavesTheOlderPackage)
{
    const QString package = folder.file("Beats.drumset");
    ASSERT_TRUE(PadDecksUtils::exportStateAndAudio(state, { "kick.wav" }, { audio[0] }, package));
    const QByteArray older = readFile(package);

    struct Case {
        const char* what;
        QString state;
        QString package;
    };
    const QString clipPackage = folder.file("Beats.clipset");
    for (const Case& c : {
             Case { "drum state into a clip package", state, clipPackage },
             Case { "no package extension", state, folder.file("Beats") },
             Case { "a missing state file", folder.file("tmp/Missing.jdrumset"), package },
             Case { "a state file without a name", folder.write("tmp/.jdrumset", "{}"), package },
             Case { "a folder as state file", folder.file("tmp"), package },
         }) {
        EXPECT_FALSE(PadDecksUtils::exportStateAndAudio(c.state, { "snare.wav" }, { audio[1] }, c.package)) << c.what;
        EXPECT_EQ(readFile(package), older) << c.what;
    }
    EXPECT_FALSE(QFile::exists(clipPackage));
    EXPECT_FALSE(QFile::exists(folder.file("Beats")));
    EXPECT_FALSE(PadDecksUtils::exportStateAndAudio(state, {}, {}, folder.file("no/such/folder/Beats.drumset")));
}

TEST_F(PadSetExportTest, AClipSetTakesTheClipMagic)
{
    const QString clipState = folder.write("tmp/Loops.jclipset", "{}");
    const QString package = folder.file("Loops.clipset");
    ASSERT_TRUE(PadDecksUtils::exportStateAndAudio(clipState, {}, {}, package));
    EXPECT_EQ(readFile(package), setPackage(kClipMagic, 14, "Loops.jclipset", "{}"));
}

} // namespace
