// Which paths peers reach through the state mirror, and which states they may send.
#include "network/statemirror/statemirroraccess.h"

#include <gtest/gtest.h>

namespace
{

TEST(StateMirrorAccess, PeersReachOnlyTheDeckAndEngineStateOfTheNetworkedFeatures)
{
    const StateMirrorAccess access;
    const struct {
        const char* path;
        bool allowed;
    } cases[] = {
        { "/Engine/DeckCount", true },
        { "/Engine/Deck1/PlayState", true },
        { "/Engine/Deck4/Track/TrackNetworkPath", true },
        { "/Engine/Deck12/SyncMode", true },
        { "/GUI/Decks/Deck/ActiveDeck", true },
        { "/Engine/Deck0/PlayState", false },
        { "/Engine/Deck01/PlayState", false },
        { "/Engine/Deck100/PlayState", false },
        { "/Engine/DeckX/PlayState", false },
        { "/Engine/Deck/PlayState", false },
        { "/Engine/Deck1/PlayState/x", false },
        { "/Engine/Deck1", false },
        { "/Engine/MasterVolume", false },
        { "/Client/Quit", false },
        { "/Client/Librarian/DevicesController/CurrentDevice", false },
        { "/Configuration/Name", false },
        { "/CrashHandling/UploadUrl/Crash", false },
        { "/Debug/ulvo.network", false },
        { "/Host/AudioDevice", false },
        { "/Network/NetworkId", false },
        { "/RemoteState/{x}/Register", false },
        { "Engine/DeckCount", false },
        { "/Engine//DeckCount", false },
        { "/Engine/../Engine/DeckCount", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(access.allowsPeerAccess(c.path), c.allowed) << c.path;
}

TEST(StateMirrorAccess, ClosedRootsStayClosedWhateverTheListSays)
{
    const StateMirrorAccess access({ "/Client/Quit", "/Configuration/Name", "/CrashHandling/Enabled",
        "/Engine/Deck#/Pads/View", "/GUI/Skin/Scheme/Save", "/GUI/Skin/Select", "/GUI/SkinX" });
    EXPECT_FALSE(access.allowsPeerAccess("/Client/Quit"));
    // The skin and scheme nodes name files to write and delete.
    EXPECT_FALSE(access.allowsPeerAccess("/GUI/Skin/Scheme/Save"));
    EXPECT_FALSE(access.allowsPeerAccess("/GUI/Skin/Select"));
    EXPECT_TRUE(access.allowsPeerAccess("/GUI/SkinX"));
    EXPECT_FALSE(access.allowsPeerAccess("/Configuration/Name"));
    EXPECT_FALSE(access.allowsPeerAccess("/CrashHandling/Enabled"));
    EXPECT_TRUE(access.allowsPeerAccess("/Engine/Deck2/Pads/View"));
}

TEST(StateMirrorAccess, ThePropertiesHandedInAsReadOnlyAreReadableButNeverSettable)
{
    const QStringList readOnly { "/Client/Librarian/DevicesController/CurrentDevice", "/Configuration/Name" };
    const StateMirrorAccess access(StateMirrorAccess::defaultPatterns(), readOnly);
    for (const QString& path : readOnly) {
        EXPECT_TRUE(access.allowsPeerRead(path)) << path.toStdString();
        EXPECT_FALSE(access.allowsPeerAccess(path)) << path.toStdString();
    }
    EXPECT_FALSE(access.allowsPeerRead("/Client/Quit"));
    EXPECT_FALSE(access.allowsPeerRead("/Client/Librarian/DevicesController/CurrentDevice/x"));
    EXPECT_TRUE(access.allowsPeerRead("/Engine/Deck1/PlayState"));
    // Without any handed in, nothing below a closed root is read.
    EXPECT_FALSE(StateMirrorAccess().allowsPeerRead(readOnly.front()));
}

TEST(StateMirrorAccess, PathsAreWellFormedSlashPaths)
{
    EXPECT_TRUE(StateMirrorAccess::isWellFormedPath("/Engine/Deck1/Track/Bleep"));
    EXPECT_TRUE(StateMirrorAccess::isWellFormedPath("/a_b-c.d"));
    EXPECT_FALSE(StateMirrorAccess::isWellFormedPath("/"));
    EXPECT_FALSE(StateMirrorAccess::isWellFormedPath("/a/"));
    EXPECT_FALSE(StateMirrorAccess::isWellFormedPath("/a/./b"));
    EXPECT_FALSE(StateMirrorAccess::isWellFormedPath("/a b"));
    EXPECT_FALSE(StateMirrorAccess::isWellFormedPath(QString("/a") + QChar(0)));
    EXPECT_FALSE(StateMirrorAccess::isWellFormedPath("/" + QString(StateMirrorAccess::kMaxPathLength, 'a')));
}

TEST(StateMirrorAccess, APeerStateIsAJsonObjectWithAWholeStateType)
{
    const auto state = StateMirrorAccess::parsePeerState(R"({"type":10,"value":3})");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->type, 10);
    EXPECT_EQ(state->json.value("value").toInt(), 3);
    for (const char* refused : { "", "not json", "[1,2]", R"({"value":3})", R"({"type":"10"})", R"({"type":1.5})",
             R"({"type":-1})", R"({"type":28})", R"({"type":1e300})" })
        EXPECT_FALSE(StateMirrorAccess::parsePeerState(refused)) << refused;
}

} // namespace
