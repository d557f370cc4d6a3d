// enginetool render over the whole engine: a generated file named in the
// deck's "LoadToDeck" reaches its track deck.
#include "deckcontroltestsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace
{

TEST(EngineToolDeckHost, LoadToDeckNamesTheTrackOfTheDeck)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString wav = deckcontroltest::soxSine(folder, "tone.wav", 3.0);
    ASSERT_FALSE(wav.isEmpty());
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    QProcess tool;
    tool.start(QStringLiteral(ULVO_ENGINETOOL_PATH),
        { "render", "--user-data", folder.filePath("user"), "--decks", "1", "--rate", "44100", "--block", "512",
            "--seconds", "1", "--set", "/Engine/Deck1/LoadToDeck=" + wav, "--get", "/Engine/Deck1/Track/TrackName",
            "--get", "/Engine/Deck1/LoadToDeck", "--out", folder.filePath("out"), "--json" });
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QJsonObject properties
        = QJsonDocument::fromJson(tool.readAllStandardOutput()).object()["properties"].toObject();
    EXPECT_EQ(properties["/Engine/Deck1/Track/TrackName"].toString(), wav);
    EXPECT_EQ(properties["/Engine/Deck1/LoadToDeck"].toString(), wav);
}

} // namespace
