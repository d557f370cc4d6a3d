// HALion programs made by the test: zones of both record versions found
// beside the map, zones without velocity range or gain dropped, and records
// whose offsets or lengths run past the file.
#include "soundengine/framework/samplemaphalion.h"
#include "soundengine/framework/zqcontent.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

void be32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

struct ZoneSpec {
    std::uint32_t version;
    int loKey, hiKey, hiVel;
    double gain;
};

Bytes zoneRecord(const ZoneSpec& z)
{
    const std::string path = "Library\\Samples\\kick.wav";
    const std::size_t t = 8 + path.size() + 1;
    Bytes payload(t + 1400, 0);
    be32(payload, 0, z.version);
    std::memcpy(payload.data() + 8, path.c_str(), path.size());
    const bool late = z.version >= 4111;
    const std::size_t ranges = late ? payload.size() - 1312 + 1157 : t + 687;
    payload[ranges] = static_cast<std::uint8_t>(z.loKey);
    payload[ranges + 4] = static_cast<std::uint8_t>(z.hiKey);
    payload[ranges + 8] = 0;
    payload[ranges + 12] = static_cast<std::uint8_t>(z.hiVel);
    payload[late ? t + 39 : t + 715] = 48; // root key
    be32(payload, late ? t + 40 : t + 700, 6); // octave
    be32(payload, late ? t + 44 : t + 772, 2); // key
    float fine = 0.25f;
    std::uint32_t fineBits = 0;
    std::memcpy(&fineBits, &fine, 4);
    be32(payload, late ? t + 48 : t + 616, fineBits);
    std::uint64_t gainBits = 0;
    std::memcpy(&gainBits, &z.gain, 8);
    be32(payload, late ? t : t + 584, static_cast<std::uint32_t>(gainBits >> 32));
    be32(payload, (late ? t : t + 584) + 4, static_cast<std::uint32_t>(gainBits));
    Bytes record = { 'H', 'a', 'S', 'm', 0, 0, 0, 0 };
    be32(record, 4, static_cast<std::uint32_t>(payload.size()));
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

Bytes program(const std::vector<ZoneSpec>& zones)
{
    Bytes file(68, 0);
    std::memcpy(file.data() + 60, "HaPa", 4);
    const Bytes other = { 'O', 't', 'h', 'r', 0, 0, 0, 4, 1, 2, 3, 4 };
    file.insert(file.end(), other.begin(), other.end());
    for (const ZoneSpec& z : zones) {
        const Bytes r = zoneRecord(z);
        file.insert(file.end(), r.begin(), r.end());
    }
    file.resize(file.size() + 1200, 0); // records are walked up to 1000 bytes before the end
    return file;
}

class HalionMaps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("samples"));
        ASSERT_EQ(QProcess::execute("sox",
                      { "-n", "-r", "44100", "-c", "1", "-b", "16", dir.filePath("samples/kick.wav"), "synth", "0.05",
                          "sine", "100" }),
            0);
    }
    SampleMapHalion* load(const Bytes& bytes)
    {
        QFile file(dir.filePath("p.fxp"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        file.close();
        if (item)
            item->release();
        item = content.load(dir.filePath("p.fxp").toUtf8().constData(), false, false);
        return dynamic_cast<SampleMapHalion*>(item);
    }
    void TearDown() override
    {
        if (item)
            item->release();
    }
    QTemporaryDir dir;
    ZqContent content;
    ZqContentItem* item = nullptr;
};

TEST_F(HalionMaps, ZonesOfBothVersionsAndTheDroppedOnes)
{
    SampleMapHalion* map = load(program({ { 4000, 60, 72, 127, 1.0 }, { 4111, 36, 48, 100, 0.5 },
        { 4000, 10, 20, 0, 1.0 }, { 4111, 30, 40, 127, 0.0 } }));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->zones().size(), 2u);
    const SampleMap::Zone& low = *map->zones()[0];
    EXPECT_EQ(low.loKey, 36);
    EXPECT_EQ(low.hiVel, 100);
    EXPECT_FLOAT_EQ(low.gain, 0.5f);
    EXPECT_EQ(low.rootKey, 48);
    EXPECT_FLOAT_EQ(low.tune, 2.0f + 12.0f + 0.5f - 1.0f);
    EXPECT_STREQ(low.sample->name(), dir.filePath("samples/kick.wav").toUtf8().constData());
    EXPECT_EQ(map->getSampleZone(66, 64), map->zones()[1].get());
    EXPECT_EQ(map->getSampleZone(15, 64), nullptr);
}

TEST_F(HalionMaps, AMonolithicFileHoldsTheZonesWithoutAddressesAndThenTheirSamples)
{
    SampleMapHalion* map = load(program({ { 4000, 60, 72, 127, 1.0 }, { 4111, 36, 48, 100, 0.5 } }));
    ASSERT_NE(map, nullptr);
    const std::string out = dir.filePath("mono.bin").toStdString();
    ASSERT_TRUE(map->saveMonolithic(out.c_str()));

    QFile file(QString::fromStdString(out));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const Sample* sample = map->zones()[0]->sample;
    ASSERT_NE(sample, nullptr);
    const int records = 4 + 2 * SampleMapHalion::kMonolithicZoneBytes;
    ASSERT_EQ(bytes.size(), records + 2 * sample->size());
    std::int32_t count = 0;
    std::memcpy(&count, bytes.constData(), 4);
    EXPECT_EQ(count, 2);
    for (int z = 0; z < 2; ++z) {
        const char* record = bytes.constData() + 4 + z * SampleMapHalion::kMonolithicZoneBytes;
        const SampleMap::Zone& zone = *map->zones()[static_cast<std::size_t>(z)];
        std::int32_t rootKey = -1;
        float tune = 0.0f, gain = 0.0f;
        std::memcpy(&rootKey, record + 8, 4);
        std::memcpy(&tune, record + 12, 4);
        std::memcpy(&gain, record + 16, 4);
        EXPECT_EQ(rootKey, zone.rootKey);
        EXPECT_FLOAT_EQ(tune, zone.tune);
        EXPECT_FLOAT_EQ(gain, zone.gain);
        EXPECT_EQ(record[24], zone.loKey);
        EXPECT_EQ(record[27], zone.hiVel);
        // No process address reaches the file.
        for (int i : { 0, 1, 2, 3, 4, 5, 6, 7, 20, 21, 22, 23, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39 })
            EXPECT_EQ(record[i], 0) << z << " byte " << i;
    }
    EXPECT_EQ(std::memcmp(bytes.constData() + records, sample->data(), static_cast<std::size_t>(sample->size())), 0);

    // A file that cannot be created.
    EXPECT_FALSE(map->saveMonolithic(dir.filePath("no/such/folder/mono.bin").toUtf8().constData()));
    EXPECT_FALSE(map->saveMonolithic(nullptr));
    const SampleMapHalion empty("e.fxp", nullptr, 0, &content);
    EXPECT_FALSE(empty.saveMonolithic(out.c_str()));
}

TEST_F(HalionMaps, HostileProgramsGiveNoMap)
{
    Bytes noMagic = program({ { 4000, 60, 72, 127, 1.0 } });
    noMagic[60] = 'X';
    Bytes firstPast = program({ { 4000, 60, 72, 127, 1.0 } });
    be32(firstPast, 64, 0xFFFFFFF0);
    Bytes lengthPast = program({ { 4000, 60, 72, 127, 1.0 } });
    be32(lengthPast, 68 + 12 + 4, 0x7FFFFFF0);
    Bytes shortZone = program({});
    const Bytes tiny = { 'H', 'a', 'S', 'm', 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0, 0, 'a', 0, 0, 0 };
    shortZone.insert(shortZone.begin() + 80, tiny.begin(), tiny.end());
    for (const Bytes& bytes : { noMagic, firstPast, lengthPast, shortZone, Bytes(40, 0) })
        EXPECT_EQ(load(bytes), nullptr);
}

} // namespace
