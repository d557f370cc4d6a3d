// The rules of instant doubling on their own: the mirrored paths, the
// target the audio step jumps to and its fold into a copied loop, key
// matching, the device parts of network paths, the mapping of this
// computer's own network paths back to files, and the picker's answer.
#include "engine/deck/instantdoubling.h"

#include "engine/clientpaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <optional>

namespace
{

using namespace InstantDoubling;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const QString kOwnId = QStringLiteral("{0e2b8a57-6c1d-4f7e-9a4b-3d5c2f1e0a99}");
const QString kBareId = kOwnId.mid(1, 36);

TEST(InstantDoubling, MirrorsTwelvePathsOfDecksOneToFourThenFourOfTheHost)
{
    const QStringList paths = mirrorPaths();
    ASSERT_EQ(paths.size(), 52);
    EXPECT_EQ(paths[0], "/Engine/Deck1/Track/TrackNetworkPath");
    EXPECT_EQ(paths[6], "/Engine/Deck1/Track/CurrentKeyIndex");
    EXPECT_EQ(paths[11], "/Engine/Deck1/SyncMode");
    EXPECT_EQ(paths[12], "/Engine/Deck2/Track/TrackNetworkPath");
    EXPECT_EQ(paths[47], "/Engine/Deck4/SyncMode");
    EXPECT_EQ(paths.mid(48),
        (QStringList { "/Engine/DeckCount", "/GUI/Decks/Deck/ActiveDeck", EngineClientPaths::kPeerCurrentDevice,
            EngineClientPaths::kPeerSyncMode }));
    QStringList unique = paths;
    EXPECT_EQ(unique.removeDuplicates(), 0);
}

TEST(InstantDoubling, TheTargetAddsTheElapsedTimeInWholeSamplesAndRefusesWhatIsNotAPosition)
{
    struct Case {
        double position;
        double elapsedNs;
        double rate;
        std::optional<double> target;
    };
    const Case cases[] = {
        { 4410.0, 50e6, 44100.0, 6615.0 }, // 20 ms offset, 70 ms render start: 50 ms
        { 4410.0, 0.0, 44100.0, 4410.0 }, // a local deck: no time added
        { 1000.0, 1.0, 44100.0, 1001.0 }, // a started sample counts whole
        { 1000.0, -1e9, 44100.0, 1000.0 - 44100.0 }, // a clock ahead pulls back
        { 0.0, 0.0, 44100.0, std::nullopt }, // no beat information yet
        { -1.0, 0.0, 44100.0, std::nullopt },
        { kNaN, 0.0, 44100.0, std::nullopt },
        { kInf, 0.0, 44100.0, std::nullopt },
        { 4410.0, kNaN, 44100.0, std::nullopt },
        { 4410.0, kInf, 44100.0, std::nullopt },
        { 4410.0, 0.0, 0.0, std::nullopt },
        { 4410.0, 0.0, kNaN, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sourceTarget(c.position, c.elapsedNs, c.rate), c.target) << c.position << " " << c.elapsedNs;
}

TEST(InstantDoubling, TheTargetFoldsIntoTheCopiedLoopAndWaitsNearItsEnds)
{
    struct Case {
        double target;
        double in;
        double out;
        std::optional<double> result;
    };
    const Case cases[] = {
        { 10000.0, 1000.0, 9000.0, 2000.0 }, // the source looped
        { 5000.0, 1000.0, 9000.0, 5000.0 },
        { 1300.0, 1000.0, 9000.0, std::nullopt }, // within the margin after loop in
        { 8600.0, 1000.0, 9000.0, std::nullopt }, // within the margin before loop out
        { 500.0, 1000.0, 9000.0, std::nullopt }, // before the loop: waits for the source to enter
        { 17500.0, 1000.0, 9000.0, std::nullopt }, // folds to 1500, within the margin
        { 123456.0, 0.0, 0.0, 123456.0 }, // no loop copied: no fold, no margin
        { 300.0, 0.0, 0.0, 300.0 },
        { 5000.0, 9000.0, 9000.0, std::nullopt }, // an empty loop
        { 5000.0, 9000.0, 1000.0, std::nullopt }, // an inverted one (its fold is NaN)
        { kNaN, 1000.0, 9000.0, std::nullopt },
        { 5000.0, kNaN, 9000.0, std::nullopt },
        { 5000.0, 1000.0, kInf, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(foldIntoLoop(c.target, c.in, c.out, 512.0), c.result) << c.target << " " << c.in << " " << c.out;
}

TEST(InstantDoubling, KeysPairAcrossTheGroupsAndTheTuneTakesTheShorterWay)
{
    struct Pair {
        int key;
        int paired;
    };
    for (const Pair& p : { Pair { 0, 21 }, Pair { 2, 23 }, Pair { 3, 12 }, Pair { 11, 20 } }) {
        EXPECT_EQ(pairedKey(p.key, 13), p.paired) << p.key;
        EXPECT_EQ(pairedKey(p.paired, 5), p.key) << p.paired;
        EXPECT_EQ(pairedKey(p.key, 5), p.key) << "same group";
        EXPECT_EQ(pairedKey(p.paired, 13), p.paired) << "same group";
    }
    struct Case {
        int source;
        int current;
        float tune;
        std::optional<float> result;
    };
    const Case cases[] = {
        { 21, 3, 0.0f, -3.0f }, // 21 becomes 0: 3 semitones down
        { 6, 0, 1.0f, -5.0f }, // a distance of 6 keeps its sign; 7 wraps to -5
        { 0, 6, 0.0f, -6.0f }, // -6 stays
        { 0, 11, 0.0f, 1.0f }, // -11 is 1 the other way
        { 7, 7, 2.5f, 2.5f },
        { 5, -1, 0.0f, 6.0f }, // a track without base key counts as -1
        { 20, 14, 5.0f, -1.0f }, // 11 wraps to -1
        { 24, 3, 0.0f, std::nullopt }, // outside 0..23: nothing changes
        { -1, 3, 0.0f, std::nullopt },
        { 3, 3, std::numeric_limits<float>::quiet_NaN(), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(keySyncTune(c.source, c.current, c.tune), c.result) << c.source << " " << c.current;
}

TEST(InstantDoubling, TheDevicePartEndsAfterTheDriveName)
{
    const QString drive = "net://" + kBareId + "/USB";
    EXPECT_EQ(devicePart(drive + "/Music/a.mp3"), drive);
    EXPECT_EQ(devicePart(drive), drive);
    EXPECT_EQ(localDevicePart(drive + "/Music/a.mp3"), drive);
    EXPECT_EQ(localDevicePart("net://" + kBareId + "/U/x.mp3"), "net://" + kBareId + "/U");
    EXPECT_TRUE(devicePart("/a/b").isEmpty()) << "no drive name: no device";
    EXPECT_TRUE(devicePart(QString()).isEmpty());
}

class OwnNetworkPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const char* drive : { "usb", "usb2" })
            ASSERT_TRUE(QDir(folder.path()).mkpath(QString("%1/Music").arg(drive)));
        ASSERT_TRUE(touch("usb/Music/a.wav"));
        ASSERT_TRUE(touch("usb2/Music/b.wav"));
        ASSERT_TRUE(touch("secret.wav"));
        volumes
            = { { folder.filePath("usb"), "USB" }, { folder.filePath("usb2"), "USB2" }, { folder.path(), QString() } };
    }
    bool touch(const QString& name) const
    {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write("x", 1) == 1;
    }
    QString canonical(const QString& name) const { return QFileInfo(folder.filePath(name)).canonicalFilePath(); }
    QString own(const QString& rest) const { return "net://" + kBareId + "/" + rest; }

    QTemporaryDir folder;
    std::vector<Volume> volumes;
};

TEST_F(OwnNetworkPaths, AFileOfAnOwnDriveIsFoundAndNothingElse)
{
    struct Case {
        QString path;
        QString result;
    };
    const Case cases[] = {
        { own("USB/Music/a.wav"), canonical("usb/Music/a.wav") },
        { own("USB2/Music/b.wav"), canonical("usb2/Music/b.wav") }, // "USB" does not take "USB2"
        { own("USB2/Music/a.wav"), QString() }, // nor the other way
        { own("USB/Music/b.wav"), QString() },
        { own("USB/../secret.wav"), QString() }, // ".." is refused
        { own("USB/Music/../../secret.wav"), QString() },
        { own("/secret.wav"), QString() }, // the unnamed volume is skipped
        { own("USB/Music/gone.wav"), QString() },
        { own(""), QString() },
        { "net://0e2b8a57-6c1d-4f7e-9a4b-3d5c2f1e0a00/USB/Music/a.wav", QString() }, // another host's
        { QString(), QString() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(localPathOfOwnNetworkPath(c.path, kOwnId, volumes), c.result) << c.path.toStdString();
    EXPECT_EQ(localPathOfOwnNetworkPath(own("USB/Music/a.wav"), QString(), volumes), QString()) << "no own id";
}

TEST_F(OwnNetworkPaths, ALinkOutOfTheDriveIsRefused)
{
    ASSERT_TRUE(QFile::link(folder.filePath("secret.wav"), folder.filePath("usb/Music/link.wav")));
    EXPECT_EQ(localPathOfOwnNetworkPath(own("USB/Music/link.wav"), kOwnId, volumes), QString());
}

TEST(InstantDoubling, OnlyAnObjectWithATextUuidAndANumberDeckIndexIsAPickedDeck)
{
    const std::optional<PickedDeck> picked = parsePickerAnswer(R"({"uuid":"{abc}","deckIndex":2})");
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->uuid, "{abc}");
    EXPECT_EQ(picked->deckIndex, 2);
    for (const char* refused :
        { R"({"uuid":"{abc}","deckIndex":"2"})", R"({"deckIndex":2})", R"({"uuid":7,"deckIndex":2})",
            R"({"uuid":"{abc}"})", R"([1,2])", "{}", "not json", "", R"({"uuid":"{abc}","deckIndex":-1})",
            R"({"uuid":"{abc}","deckIndex":1.5})", R"({"uuid":"{abc}","deckIndex":1e300})" })
        EXPECT_FALSE(parsePickerAnswer(refused)) << refused;
}

} // namespace
