#include "scriptroot/ScriptUrls.h"

#include <gtest/gtest.h>

TEST(ScriptUrls, LocalFileFromUrlMapsEachScheme)
{
    struct Case {
        const char* url;
        const char* local;
    };
    const Case cases[] = {
        { "qrc:/qml/Main.qml", ":/qml/Main.qml" },
        { "qrc:///a%20b.txt", ":/a b.txt" },
        { "vfs:/Devices/KS05/KnownDevices.xml", "vfs:/Devices/KS05/KnownDevices.xml" },
        { "file:///home/dj/My%20Music/a.mp3", "/home/dj/My Music/a.mp3" },
        { "/home/dj/My%20Music", "/home/dj/My Music" },
        { "relative/name.txt", "relative/name.txt" },
        { "https://example.org/a.txt", "" },
        { "net:/host/share/a.mp3", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(scriptroot::localFileFromUrl(QUrl(c.url)), c.local) << c.url;
}

TEST(ScriptUrls, FolderNamesGiveResourcesNoMeaning)
{
    EXPECT_EQ(scriptroot::folderNameFromUrl(QUrl("file:///tmp/a%20b")), "/tmp/a b");
    EXPECT_EQ(scriptroot::folderNameFromUrl(QUrl("/tmp/a%20b")), "/tmp/a b");
    EXPECT_EQ(scriptroot::folderNameFromUrl(QUrl("qrc:/qml")), "");
    EXPECT_EQ(scriptroot::folderNameFromUrl(QUrl("vfs:/Devices")), "");
}
