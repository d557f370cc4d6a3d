// The set package reader over packages as Qt's data stream writes them, and
// over hostile ones.

#include "padsetpackages.h"

#include "libjobs/adding/padsetpackagereader.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace
{

using namespace libjobstest;
using PadDecksUtils::PadSetPackageReader;
using Error = PadSetPackageReader::Error;

struct Read {
    Error header = Error::None;
    QString stateName;
    QByteArray state;
    std::vector<std::pair<QString, QByteArray>> entries;
    Error end = Error::None;
};

Read readAll(QByteArray bytes, const PadDecksUtils::PackageKind& kind = PadDecksUtils::kDrumPackage)
{
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    PadSetPackageReader reader(device, kind);
    Read read;
    read.header = reader.readHeader();
    if (read.header != Error::None)
        return read;
    read.stateName = reader.stateFileName();
    read.state = reader.stateFile();
    QString name;
    while (reader.nextEntry(name)) {
        QByteArray content;
        QBuffer target(&content);
        target.open(QIODevice::WriteOnly);
        EXPECT_TRUE(reader.copyEntry(target));
        read.entries.emplace_back(name, content);
    }
    read.end = reader.error();
    return read;
}

const QString kBeats = QStringLiteral("Beats.jdrumset");

TEST(PadSetPackageReaderTest, ReadsWhatQtWrites)
{
    const std::vector<std::pair<QString, QByteArray>> audio {
        { QStringLiteral("kick.wav"), QByteArray(3000000, 'k') },
        { QString(), QByteArray("again") },
        { QStringLiteral("snäre.wav"), QByteArray() },
    };
    const Read read = readAll(setPackage(kDrumMagic, 14, kBeats, "{\"data\": {}}", audio));
    ASSERT_EQ(read.header, Error::None);
    EXPECT_EQ(read.stateName, kBeats);
    EXPECT_EQ(read.state, QByteArray("{\"data\": {}}"));
    EXPECT_EQ(read.entries, audio);
    EXPECT_EQ(read.end, Error::None);
}

TEST(PadSetPackageReaderTest, TakesAtMostTheKindsNumberOfEntries)
{
    std::vector<std::pair<QString, QByteArray>> audio;
    for (int i = 0; i < 20; ++i)
        audio.emplace_back(QStringLiteral("pad%1.wav").arg(i), QByteArray(10, char('a' + i)));
    EXPECT_EQ(readAll(setPackage(kDrumMagic, 14, kBeats, "{}", audio)).entries.size(), 8u);
    EXPECT_EQ(
        readAll(setPackage(kClipMagic, 14, QStringLiteral("Clips.jclipset"), "{}", audio), PadDecksUtils::kClipPackage)
            .entries.size(),
        16u);
}

TEST(PadSetPackageReaderTest, RefusesHostileHeaders)
{
    const QByteArray good = setPackage(kDrumMagic, 14, kBeats, "{}");
    QByteArray hugeState = setPackage(kDrumMagic, 14, kBeats, QByteArray());
    hugeState.chop(4);
    hugeState += QByteArray::fromHex("FFFFFFFE") + QByteArray(10, 'x');
    QByteArray overCap = setPackage(kDrumMagic, 14, kBeats, QByteArray());
    overCap.chop(4);
    overCap += QByteArray::fromHex("04000001");
    QByteArray atCapOverTen = setPackage(kDrumMagic, 14, kBeats, QByteArray());
    atCapOverTen.chop(4);
    atCapOverTen += QByteArray::fromHex("04000000") + QByteArray(10, 'x');
    QByteArray oddName = setPackage(kDrumMagic, 14, kBeats, "{}");
    oddName[11] = 3; // a name of 3 bytes: no UTF-16 text
    struct Case {
        const char* name;
        QByteArray bytes;
        Error error;
    };
    const Case cases[] = {
        { "clip magic in a drum package", setPackage(kClipMagic, 14, kBeats, "{}"), Error::WrongMagic },
        { "version 13", setPackage(kDrumMagic, 13, kBeats, "{}"), Error::WrongVersion },
        { "state name with a folder", setPackage(kDrumMagic, 14, QStringLiteral("../x.jdrumset"), "{}"),
            Error::BadStateFileName },
        { "state name with a backslash", setPackage(kDrumMagic, 14, QStringLiteral("a\\x.jdrumset"), "{}"),
            Error::BadStateFileName },
        { "clip state in a drum package", setPackage(kDrumMagic, 14, QStringLiteral("x.jclipset"), "{}"),
            Error::BadStateFileName },
        { "state name of the extension alone", setPackage(kDrumMagic, 14, QStringLiteral(".jdrumset"), "{}"),
            Error::BadStateFileName },
        { "null state name", setPackage(kDrumMagic, 14, QString(), "{}"), Error::BadStateFileName },
        { "4 GB declared over 10 bytes", hugeState, Error::StateFileTooLarge },
        { "the state cap declared over 10 bytes", atCapOverTen, Error::Truncated },
        { "just over the state cap", overCap, Error::StateFileTooLarge },
        { "odd name length", oddName, Error::BadEntryName },
        { "empty", QByteArray(), Error::Truncated },
        { "header cut after the version", good.left(8), Error::Truncated },
        { "header cut inside the name", good.left(14), Error::Truncated },
        { "state file cut short", good.left(good.size() - 1), Error::Truncated },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAll(c.bytes).header, c.error);
    }
}

TEST(PadSetPackageReaderTest, StopsAtACutOrOversizedEntry)
{
    const QByteArray whole = setPackage(kDrumMagic, 14, kBeats, "{}",
        { { QStringLiteral("kick.wav"), "kick" }, { QStringLiteral("snare.wav"), "snare" } });
    QByteArray declaredHuge = setPackage(kDrumMagic, 14, kBeats, "{}", { { QStringLiteral("kick.wav"), "" } });
    declaredHuge.chop(4);
    declaredHuge += QByteArray::fromHex("FFFFFFF0") + QByteArray(10, 'x');

    Read cut = readAll(whole.left(whole.size() - 2));
    ASSERT_EQ(cut.entries.size(), 1u);
    EXPECT_EQ(cut.end, Error::Truncated);

    // A name without content is dropped; the reader just ends.
    const QByteArray nameOnly = whole.left(whole.size() - 4 - 5); // "snare.wav" without its content
    Read dropped = readAll(nameOnly);
    EXPECT_EQ(dropped.entries.size(), 1u);
    EXPECT_EQ(dropped.end, Error::None);

    Read huge = readAll(declaredHuge);
    EXPECT_TRUE(huge.entries.empty());
    EXPECT_EQ(huge.end, Error::Truncated);
}

TEST(PadSetPackageReaderTest, PlainFileNamesAreSingleComponents)
{
    for (const char* name : { "kick.wav", "Beats (2).jdrumset", "..wav", "a..b" })
        EXPECT_TRUE(PadDecksUtils::isPlainFileName(QString::fromUtf8(name))) << name;
    for (const char* name : { "", ".", "..", "../kick.wav", "a/b", "a\\b", "/kick.wav", "tab\tname" })
        EXPECT_FALSE(PadDecksUtils::isPlainFileName(QString::fromUtf8(name))) << name;
}

} // namespace
