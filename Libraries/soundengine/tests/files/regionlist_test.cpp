// Region lists rendered by the content cache into the session folder of a
// test path handler (the program's handler knows no "%Session"), and their
// hostile twins: a rate of 10⁹, lines whose end is not after their start, a
// name that would leave the folder.
#include "soundengine/framework/dorvathregion.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqfile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

std::string& sessionFolder()
{
    static std::string folder;
    return folder;
}

class SessionHandler : public DefaultZqPathHandler
{
public:
    static ZqPathHandler* make() { return new SessionHandler; }
    char* resolvePath(const char* path) override
    {
        if (std::strcmp(path, "%Session") != 0)
            return nullptr;
        char* copy = new char[sessionFolder().size() + 1];
        std::memcpy(copy, sessionFolder().c_str(), sessionFolder().size() + 1);
        return copy;
    }
};

// A mono 16-bit file of `frames` frames, every one `value` / 32768.
bool monoFile(const QString& path, int frames, int value)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        data.append(static_cast<char>(value & 0xFF));
        data.append(static_cast<char>((value >> 8) & 0xFF));
    }
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return b;
    };
    QByteArray header = "RIFF" + le32(36 + static_cast<quint32>(data.size())) + "WAVEfmt " + le32(16);
    header += QByteArray("\x01\x00\x01\x00", 4) + le32(48000) + le32(96000) + QByteArray("\x02\x00\x10\x00", 4);
    header += "data" + le32(static_cast<quint32>(data.size()));
    return file.write(header + data) == header.size() + data.size();
}

class RegionLists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("session"));
        sessionFolder() = dir.filePath("session").toStdString();
        ZqPathHandler::setZqPathHandler(&SessionHandler::make);
        content = std::make_unique<ZqContent>();
        ASSERT_TRUE(monoFile(dir.filePath("Take.L.wav"), 100, 8192));
        ASSERT_TRUE(monoFile(dir.filePath("Take.R.wav"), 100, -8192));
        ASSERT_TRUE(monoFile(dir.filePath("plain.wav"), 100, 16384));
    }
    void TearDown() override
    {
        content.reset();
        ZqPathHandler::setZqPathHandler(nullptr);
    }
    std::string file(const char* name) const { return dir.filePath(name).toStdString(); }
    Sample* render(const std::string& text)
    {
        ZqContentItem* item = content->load(text.c_str(), true, false);
        return item && item->isSample() ? static_cast<Sample*>(item) : nullptr;
    }
    QTemporaryDir dir;
    std::unique_ptr<ZqContent> content;
};

TEST_F(RegionLists, TaggedTwinsRenderStereoIntoTheSessionFolder)
{
    const std::string text = "\x01"
                             "48000 Mix 1\n0 0 100\t"
        + file("Take.L.wav") + "\n0 0 100\t" + file("Take.R.wav");
    QFile taken(dir.filePath("session/Mix 1.wav"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    Sample* sample = render(text);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->channels, 2);
    EXPECT_EQ(sample->frames, 100);
    EXPECT_FLOAT_EQ(sample->floatFrames()[0], 0.25f);
    EXPECT_FLOAT_EQ(sample->floatFrames()[1], -0.25f);
    EXPECT_STREQ(sample->name(), (sessionFolder() + "/Mix 1.1.wav").c_str());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(sessionFolder() + "/Mix 1.1.wav")));
    sample->release();
}

TEST_F(RegionLists, PositionsChannelsAndShortFiles)
{
    // Untagged twins give stereo; a lone right tag stays mono; positions start at the first.
    const struct {
        std::string text;
        int channels;
        int frames;
        float first;
    } rows[] = {
        { "\x01"
          "48000 a\n5 0 100\t"
                + file("plain.wav") + "\n5 0 100\t" + file("plain.wav"),
            2, 100, 0.5f },
        { "\x01"
          "48000 b\n0 0 50\t"
                + file("Take.R.wav"),
            1, 50, -0.25f },
        { "\x01"
          "48000 c\n48000 0 10\t"
                + file("plain.wav") + "\n96000 0 10\t" + file("plain.wav"),
            1, 48010, 0.5f },
        { "\x01"
          "48000 d\n0 50 400\t"
                + file("plain.wav"),
            1, 350, 0.5f }, // read as far as the file goes
    };
    for (const auto& row : rows) {
        Sample* sample = render(row.text);
        ASSERT_NE(sample, nullptr) << row.text;
        EXPECT_EQ(sample->channels, row.channels) << row.text;
        EXPECT_EQ(sample->frames, row.frames) << row.text;
        EXPECT_FLOAT_EQ(sample->floatFrames()[0], row.first) << row.text;
        sample->release();
    }
}

TEST_F(RegionLists, HostileListsRenderNothingOrStayInTheFolder)
{
    for (const std::string& text : { std::string("\x01"
                                                 "39999 low\n0 0 10\t")
                 + file("plain.wav"),
             std::string("\x01"
                         "1000000000 high\n0 0 10\t")
                 + file("plain.wav"),
             std::string("\x01"
                         "48000 backwards\n0 10 5\t")
                 + file("plain.wav") + "\n0 5 5\t" + file("plain.wav"),
             std::string("\x01"
                         "48000 long\n0 0 48000001\t")
                 + file("plain.wav"),
             std::string("\x01"
                         "48000 none") }) {
        EXPECT_EQ(render(text), nullptr) << text;
    }
    Sample* escaped = render(std::string("\x01"
                                         "48000 ../../out\n0 0 10\t")
        + file("plain.wav"));
    ASSERT_NE(escaped, nullptr);
    EXPECT_STREQ(escaped->name(), (sessionFolder() + "/.._.._out.wav").c_str());
    escaped->release();
}

TEST(RegionListsWithoutSession, TheProgramsHandlerHasNoSessionFolder)
{
    ZqContent content;
    EXPECT_EQ(content.load("\x01"
                           "48000 x\n0 0 10\t/nonexistent.wav",
                  true, false),
        nullptr);
}

} // namespace
