// Riser preset files: a written file reads back equal, the parameter list's
// rules, the compact stream, and the damaged files that are refused.
#include "soundengine/parts/riser/ulvotfx.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace
{

const int kMaker = ulvoFourCC("Qkvn");
const int kProduct = ulvoFourCC("tPmx");

std::vector<char> fileChunk(int id, const std::vector<char>& body, int maker = kMaker)
{
    ulvoTfxData data;
    data.chunks[id] = body;
    std::vector<char> out;
    data.generateChunk(id, out, maker, kProduct, true);
    return out;
}

std::vector<char> elckBody(const std::vector<float>& values)
{
    ulvoTfxData data;
    data.parameters = values;
    data.generateElckChunk();
    return data.chunks[ulvoTfxData::kElck];
}

std::unique_ptr<ulvoTfxData> readBytes(const std::vector<char>& bytes)
{
    ulvoTfxReader reader(kMaker, kProduct);
    return std::unique_ptr<ulvoTfxData>(reader.readBytes(bytes));
}

void setBigEndian32(std::vector<char>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

} // namespace

TEST(TfxPreset, WrittenFileReadsBackEqual)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Preset.tfx");
    std::vector<char> bytes = fileChunk(ulvoTfxData::kElck, elckBody({ 0.25f, 0.5f, 1.0f }));
    const std::vector<char> other = fileChunk(ulvoFourCC("abcd"), { 'x', 'y', 'z' });
    bytes.insert(bytes.end(), other.begin(), other.end());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    file.close();

    ulvoTfxReader reader(kMaker, kProduct);
    const std::unique_ptr<ulvoTfxData> data(reader.read(path.toUtf8().constData()));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->parameters, (std::vector<float> { 0.25f, 0.5f, 1.0f }));
    EXPECT_EQ(data->chunks.at(ulvoFourCC("abcd")), (std::vector<char> { 'x', 'y', 'z' }));
    EXPECT_EQ(bytes[0], 0); // big-endian size first
    EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 56u + 4u + 36u);
    EXPECT_FALSE(reader.read(dir.filePath("missing.tfx").toUtf8().constData()));
}

TEST(TfxPreset, ParameterListRules)
{
    // The second 'elck' wins.
    std::vector<char> bytes = fileChunk(ulvoTfxData::kElck, elckBody({ 1.0f }));
    const std::vector<char> second = fileChunk(ulvoTfxData::kElck, elckBody({ 0.5f, 0.75f }));
    bytes.insert(bytes.end(), second.begin(), second.end());
    EXPECT_EQ(readBytes(bytes)->parameters, (std::vector<float> { 0.5f, 0.75f }));

    // "f_" after three "d_" records stops the list.
    std::vector<char> body = elckBody({ 0.1f, 0.2f, 0.3f, 0.4f });
    body[4 + 12 * 3] = 'f';
    EXPECT_EQ(readBytes(fileChunk(ulvoTfxData::kElck, body))->parameters.size(), 3u);

    // 8 bytes give nothing, 16 bytes one value; no marker gives nothing; size 56 is an empty chunk.
    std::vector<char> eight = elckBody({ 0.1f });
    eight.resize(8);
    EXPECT_TRUE(readBytes(fileChunk(ulvoTfxData::kElck, eight))->parameters.empty());
    EXPECT_EQ(readBytes(fileChunk(ulvoTfxData::kElck, elckBody({ 0.1f })))->parameters.size(), 1u);
    std::vector<char> unmarked = elckBody({ 0.1f });
    unmarked[0] = 2;
    EXPECT_TRUE(readBytes(fileChunk(ulvoTfxData::kElck, unmarked))->parameters.empty());
    const auto empty = readBytes(fileChunk(ulvoTfxData::kElck, {}));
    EXPECT_TRUE(empty->parameters.empty());
    EXPECT_EQ(empty->chunks.count(ulvoTfxData::kElck), 1u);
}

TEST(TfxPreset, DamagedFilesAreRefusedKeepingWhatCameBefore)
{
    const std::vector<char> good = fileChunk(ulvoFourCC("good"), { 1, 2 });
    struct Case {
        const char* name;
        std::function<std::vector<char>()> damaged;
        bool keepsParameters;
    };
    const auto withSize = [](std::uint32_t size) {
        std::vector<char> chunk = fileChunk(ulvoTfxData::kElck, elckBody({ 0.5f }));
        setBigEndian32(chunk, 0, size);
        return chunk;
    };
    const Case cases[] = {
        { "size 0", [&] { return withSize(0); }, false },
        { "size 55", [&] { return withSize(55); }, false },
        { "size 2^31-1", [&] { return withSize(0x7FFFFFFFu); }, false },
        { "3 bytes",
            [] {
                return std::vector<char> { 0, 0, 0 };
            },
            false },
        { "wrong maker", [] { return fileChunk(ulvoTfxData::kElck, elckBody({ 0.5f }), ulvoFourCC("Othr")); }, false },
        { "truncated list",
            [] {
                std::vector<char> chunk = fileChunk(ulvoTfxData::kElck, elckBody({ 0.5f, 0.25f }));
                chunk.resize(chunk.size() - 5);
                return chunk;
            },
            false },
    };
    for (const Case& c : cases) {
        std::vector<char> bytes = good;
        const std::vector<char> tail = c.damaged();
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        const auto data = readBytes(bytes);
        EXPECT_EQ(data->chunks.count(ulvoFourCC("good")), 1u) << c.name;
        EXPECT_EQ(data->chunks.count(ulvoTfxData::kElck), 0u) << c.name;
        EXPECT_TRUE(data->parameters.empty()) << c.name;
    }
}

TEST(TfxPreset, CompactStream)
{
    ulvoTfxData data;
    data.parameters = { 0.5f };
    data.generateElckChunk();
    data.chunks[ulvoFourCC("abcd")] = { 'a', 'b', 'c' };
    const std::vector<char> stream = data.toChunkStream();
    EXPECT_EQ(stream.size(), 11u);

    ulvoTfxData back;
    EXPECT_TRUE(back.fromChunkStream(stream));
    EXPECT_EQ(back.chunks.at(ulvoFourCC("abcd")), (std::vector<char> { 'a', 'b', 'c' }));

    for (const std::int32_t length : { -1, 4, 0x7FFFFFFF }) {
        std::vector<char> bad = stream;
        std::memcpy(bad.data() + 4, &length, 4);
        ulvoTfxData refused;
        EXPECT_FALSE(refused.fromChunkStream(bad)) << length;
        EXPECT_TRUE(refused.chunks.empty()) << length;
    }
}
