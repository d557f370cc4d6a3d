#pragma once
// Generated pad samples and a content cache whose "$SampleMetaData" folder
// is a temporary one, for the sampler's tests.

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqvoice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace padtest
{

// 16-bit PCM WAV of interleaved floats.
inline bool writeWav(const QString& path, const std::vector<float>& samples, int channels, int rate)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    auto u32 = [&file](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&file](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    file.write("RIFF", 4);
    u32(36 + dataBytes);
    file.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    file.write("data", 4);
    u32(dataBytes);
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, samples[i])) * 32767.0f));
    file.write(reinterpret_cast<const char*>(pcm.data()), static_cast<qint64>(dataBytes));
    return true;
}

// A click of 5 ms on every beat of a mono loop, plus a quiet tone so the data has no zero runs.
inline std::vector<float> clickLoop(double bpm, int beats, int rate)
{
    const auto framesPerBeat = static_cast<int>(std::lround(rate * 60.0 / bpm));
    std::vector<float> out(static_cast<std::size_t>(framesPerBeat * beats));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int inBeat = static_cast<int>(i) % framesPerBeat;
        out[i] = 0.01f * std::sin(0.05f * static_cast<float>(i));
        if (inBeat < rate / 200)
            out[i] += 0.8f * std::sin(6.2831853f * 2000.0f * static_cast<float>(inBeat) / static_cast<float>(rate));
    }
    return out;
}

inline QString& metaDataFolder()
{
    static QString folder;
    return folder;
}

// Opens files as given and resolves "$SampleMetaData" to the test's folder.
class TestPathHandler : public DefaultZqPathHandler
{
public:
    static ZqPathHandler* make() { return new TestPathHandler; }
    char* resolvePath(const char* path) override
    {
        if (std::strcmp(path, "$SampleMetaData") != 0 || metaDataFolder().isEmpty())
            return nullptr;
        const QByteArray bytes = metaDataFolder().toUtf8();
        char* out = new char[static_cast<std::size_t>(bytes.size()) + 1];
        std::memcpy(out, bytes.constData(), static_cast<std::size_t>(bytes.size()) + 1);
        return out;
    }
};

// A temporary folder, a content cache with the test handler and a patch over it and a voice pool.
struct Rig {
    QTemporaryDir dir;
    qkStreamInfo info;
    ZqVoiceManager voices;
    std::unique_ptr<ZqContent> content;
    std::unique_ptr<ZqPatch> patch;

    Rig()
    {
        metaDataFolder() = dir.filePath("meta");
        ZqPathHandler::setZqPathHandler(&TestPathHandler::make);
        content = std::make_unique<ZqContent>();
        patch = std::make_unique<ZqPatch>(nullptr, &info, content.get(), &voices);
    }
    ~Rig()
    {
        patch.reset();
        content.reset();
        ZqPathHandler::setZqPathHandler(nullptr);
        metaDataFolder().clear();
    }
    std::string file(const char* name) const { return dir.filePath(name).toStdString(); }
    QStringList cacheFiles() const { return QDir(metaDataFolder()).entryList(QDir::Files); }
};

} // namespace padtest
