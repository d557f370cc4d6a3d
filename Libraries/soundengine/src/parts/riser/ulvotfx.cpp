#include "soundengine/parts/riser/ulvotfx.h"

#include "soundengine/framework/zqlog.h"
#include "ulvo/formatting.h"

#include <QFile>
#include <QString>

#include <cstring>
#include <limits>

namespace
{

constexpr bool kLittleEndianHost = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

std::int32_t readInt32(const char* at, bool bigEndian)
{
    unsigned char bytes[4];
    std::memcpy(bytes, at, 4);
    if (bigEndian == kLittleEndianHost)
        ulvoUtils::data::byteSwap(bytes, 4);
    std::int32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

void writeInt32(char* at, std::int32_t value, bool bigEndian)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    if (bigEndian == kLittleEndianHost)
        ulvoUtils::data::byteSwap(bytes, 4);
    std::memcpy(at, bytes, 4);
}

void warn(const char* what, long offset)
{
    ZqLOG(0, "riser preset: %s at byte %ld; reading stops", what, offset);
}

} // namespace

ulvoTfxReader::ulvoTfxReader(int maker_, int product_)
    : maker(maker_)
    , product(product_)
{
}

ulvoTfxData* ulvoTfxReader::read(const char* path)
{
    if (!path)
        return nullptr;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    if (file.size() > kMaxFileBytes) {
        warn("file too big", 0);
        return nullptr;
    }
    const QByteArray all = file.readAll();
    return readBytes(std::vector<char>(all.begin(), all.end()));
}

ulvoTfxData* ulvoTfxReader::readBytes(const std::vector<char>& bytes)
{
    auto* data = new ulvoTfxData();
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t left = bytes.size() - at;
        if (left < static_cast<std::size_t>(ulvoTfxData::kHeaderSize)) {
            warn("short chunk header", static_cast<long>(at));
            break;
        }
        const char* header = bytes.data() + at;
        const std::int32_t size = readInt32(header, true);
        const std::int32_t chunkMaker = readInt32(header + 8, true);
        const std::int32_t chunkProduct = readInt32(header + 12, true);
        const std::int32_t id = readInt32(header + 20, true);
        if (size < ulvoTfxData::kHeaderSize || static_cast<std::size_t>(size) > left) {
            warn("bad chunk size", static_cast<long>(at));
            break;
        }
        if (chunkMaker == maker && chunkProduct == product) {
            const char* first = header + ulvoTfxData::kHeaderSize;
            data->chunks[id] = std::vector<char>(first, header + size);
        }
        at += static_cast<std::size_t>(size);
    }
    if (data->chunks.count(ulvoTfxData::kElck))
        readElck(data);
    return data;
}

void ulvoTfxReader::readElck(ulvoTfxData* data)
{
    const auto it = data->chunks.find(ulvoTfxData::kElck);
    if (it == data->chunks.end())
        return;
    const std::vector<char>& elck = it->second;
    if (elck.size() <= 8 || readInt32(elck.data(), true) != 0x01010101)
        return;
    for (std::size_t at = 4; at + 12 <= elck.size(); at += 12) {
        if (elck[at] != 'd' || elck[at + 1] != '_' || elck[at + 2] != 0)
            break;
        unsigned char bytes[8];
        std::memcpy(bytes, elck.data() + at + 4, 8);
        if (kLittleEndianHost)
            ulvoUtils::data::byteSwap(bytes, 8);
        double value;
        std::memcpy(&value, bytes, 8);
        data->parameters.push_back(static_cast<float>(value));
    }
}

void ulvoTfxData::generateChunk(int id, std::vector<char>& out, int maker, int product, bool bigEndian)
{
    const auto it = chunks.try_emplace(id).first;
    generateChunk(*it, out, maker, product, bigEndian);
}

void ulvoTfxData::generateChunk(const std::pair<const int, std::vector<char>>& chunk, std::vector<char>& out, int maker,
    int product, bool bigEndian)
{
    const std::vector<char>& body = chunk.second;
    out.assign(body.size() + kHeaderSize, 0);
    char* header = out.data();
    writeInt32(header, static_cast<std::int32_t>(body.size() + kHeaderSize), bigEndian);
    writeInt32(header + 4, 1, bigEndian);
    writeInt32(header + 8, maker, bigEndian);
    writeInt32(header + 12, product, bigEndian);
    writeInt32(header + 16, product, bigEndian);
    writeInt32(header + 20, chunk.first, bigEndian);
    if (!body.empty())
        std::memcpy(header + kHeaderSize, body.data(), body.size());
}

void ulvoTfxData::generateElckChunk()
{
    std::vector<char> elck(4 + 12 * parameters.size(), 0);
    writeInt32(elck.data(), 0x01010101, true);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        char* record = elck.data() + 4 + 12 * i;
        record[0] = 'd';
        record[1] = '_';
        const double value = parameters[i];
        unsigned char bytes[8];
        std::memcpy(bytes, &value, 8);
        if (kLittleEndianHost)
            ulvoUtils::data::byteSwap(bytes, 8);
        std::memcpy(record + 4, bytes, 8);
    }
    chunks[kElck] = std::move(elck);
}

std::vector<char> ulvoTfxData::toChunkStream() const
{
    std::vector<char> stream;
    for (const auto& [id, body] : chunks) {
        if (id == kElck)
            continue;
        const std::size_t at = stream.size();
        stream.resize(at + 8 + body.size());
        const auto length = static_cast<std::int32_t>(body.size());
        std::memcpy(stream.data() + at, &id, 4);
        std::memcpy(stream.data() + at + 4, &length, 4);
        if (!body.empty())
            std::memcpy(stream.data() + at + 8, body.data(), body.size());
    }
    return stream;
}

bool ulvoTfxData::fromChunkStream(const std::vector<char>& stream)
{
    std::size_t at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < 8)
            return false;
        std::int32_t id;
        std::int32_t length;
        std::memcpy(&id, stream.data() + at, 4);
        std::memcpy(&length, stream.data() + at + 4, 4);
        at += 8;
        if (length < 0 || static_cast<std::size_t>(length) > stream.size() - at)
            return false;
        chunks[id] = std::vector<char>(stream.data() + at, stream.data() + at + length);
        at += static_cast<std::size_t>(length);
    }
    return true;
}
