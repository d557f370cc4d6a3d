// Memos and list files with bytes flipped, cut short or lengthened: read,
// updated and read again. Only warnings may come of it; an updated memo
// reads to its end and a list never yields more ids than its bytes hold.
#include "testsupport/besideprogram.h"
#include "drivetestsupport.h"

#include "legacy/container.h"
#include "legacy/memofile.h"

#include <QDir>

#include <random>

namespace
{

using namespace drivetest;

std::vector<Bytes> seeds(const char* kind)
{
    std::vector<Bytes> out;
    const QDir folder(testsupport::besideProgram(ULVO_LEGACY_DRIVE_SEEDS) + "/" + QLatin1String(kind));
    for (const QString& name : folder.entryList(QDir::Files))
        out.push_back(readBytes(folder.filePath(name).toStdString()));
    return out;
}

Bytes mutate(const Bytes& seed, std::mt19937& random)
{
    Bytes bytes = seed;
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips && !bytes.empty(); ++i) {
        // Mostly the lengths and counts near the chunk headers.
        std::size_t at = random() % bytes.size();
        if (random() % 2)
            at = (at & ~std::size_t(3)) + 4 + random() % 4;
        if (at >= bytes.size())
            continue;
        const auto pick = random() % 4;
        bytes[at] = static_cast<std::uint8_t>(pick == 0 ? 0xFF : pick == 1 ? 0x7F : bytes[at] ^ (1u << (random() % 8)));
    }
    if (random() % 8 == 0)
        bytes.resize(random() % (bytes.size() + 1));
    if (random() % 16 == 0)
        bytes.insert(bytes.end(), random() % 64, static_cast<std::uint8_t>(random()));
    return bytes;
}

TEST(LegacyDriveMutation, MemosGiveWarningsOnly)
{
    std::vector<Bytes> memos = seeds("memo");
    memos.push_back(Legacy::newMemoBytes(sampleTrack()));
    memos.push_back(Legacy::newMemoBytes(sampleTrack(40, 6)));
    ASSERT_GE(memos.size(), 4u);
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string path = temp.path().toStdString() + "/m.mmp";
    std::mt19937 random(20261219);
    int updated = 0;
    for (const Bytes& seed : memos) {
        for (int round = 0; round < 400; ++round) {
            const Bytes bytes = mutate(seed, random);
            Legacy::Track read;
            static_cast<void>(Legacy::analyzeMemoData(bytes.data(), bytes.size(), read));
            if (round % 8 != 0)
                continue;
            writeBytes(path, bytes);
            Legacy::Track other = sampleTrack(static_cast<int>(random() % 4), static_cast<int>(random() % 3));
            const Legacy::MemoWrite written = Legacy::writeMemoFile(path, random() % 2 ? read : other);
            const Bytes after = readBytes(path);
            if (written == Legacy::MemoWrite::Refused || written == Legacy::MemoWrite::Failed) {
                ASSERT_EQ(after, bytes) << "a memo that was not written changed";
                continue;
            }
            ++updated;
            Legacy::Track back;
            ASSERT_EQ(Legacy::analyzeMemoData(after.data(), after.size(), back), Legacy::MemoRead::Complete);
        }
    }
    EXPECT_GT(updated, 100);
}

TEST(LegacyDriveMutation, ContainersGiveWhatTheyHold)
{
    std::vector<Bytes> lists = seeds("container");
    lists.push_back(Legacy::containerBytes({}));
    lists.push_back(Legacy::containerBytes({ 1, 2, 3, 4, 5, 6, 7, 8 }));
    std::mt19937 random(7);
    for (const Bytes& seed : lists) {
        for (int round = 0; round < 2000; ++round) {
            const Bytes bytes = mutate(seed, random);
            const auto ids = Legacy::containerIds(bytes.data(), bytes.size());
            ASSERT_LE(ids.size() * 4 + 4, std::max<std::size_t>(bytes.size(), 4));
            if (bytes.size() >= 4) {
                ASSERT_LE(ids.size(), le32(bytes, 0));
            }
            static_cast<void>(Legacy::containerCrcHolds(bytes.data(), bytes.size()));
        }
    }
}

} // namespace
