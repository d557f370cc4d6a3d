// decodetool info FILE
//     the reader's view of FILE as JSON; {"error": ...} and status 2 when
//     no reader opens it
// decodetool pcm FILE [--start FRAME] [--count FRAMES] [--mono]
//     the decoded samples as 32-bit little-endian floats on stdout
//     (interleaved, or the mean of the channels with --mono); where the
//     reader fails part-way, the samples before it, the reason on stderr
//     and status 2
// decodetool tags FILE
//     title, artist, bpm and the audio properties as JSON, read by the tag
//     library through the program's file objects

#include "trackdata/readers/ffmpegfilereader.h"
#include "trackdata/readers/fileformats.h"
#include "trackdata/readers/flacfilereader.h"
#include "trackdata/readers/oggfilereader.h"
#include "trackdata/tags/tagfile.h"

#include "ulvo/filefactory.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

namespace
{

constexpr int kUsage = 1;
constexpr int kFailed = 2;

int usage()
{
    std::fputs("usage: decodetool info FILE\n"
               "       decodetool pcm FILE [--start FRAME] [--count FRAMES] [--mono]\n"
               "       decodetool tags FILE\n",
        stderr);
    return kUsage;
}

void print(const QJsonObject& object)
{
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Indented).constData(), stdout);
}

int fail(const QString& message)
{
    print(QJsonObject { { "error", message } });
    return kFailed;
}

const char* readerName(const ulvoAudioFormatReader& reader)
{
    if (dynamic_cast<const ffmpegFileReader*>(&reader))
        return "ffmpeg";
    if (dynamic_cast<const flacFileReader*>(&reader))
        return "flac";
    if (dynamic_cast<const oggFileReader*>(&reader))
        return "ogg";
    return "unknown";
}

int info(const ulvoAudioFormatReader& reader)
{
    const auto* ffmpeg = dynamic_cast<const ffmpegFileReader*>(&reader);
    print(QJsonObject {
        { "reader", readerName(reader) },
        { "channels", static_cast<qint64>(reader.numChannels()) },
        { "sampleRate", static_cast<qint64>(reader.sampleRate()) },
        { "frames", static_cast<qint64>(reader.numFrames()) },
        { "streams", static_cast<qint64>(reader.numberOfStreams()) },
        { "startSkip", static_cast<qint64>(ffmpeg ? ffmpeg->startSkipSamples() : 0) },
        { "seratoOffset", reader.getSampleOffsetToSerato() },
        { "rekordboxOffset", reader.getSampleOffsetToRekordbox() },
        { "traktorOffset", reader.getSampleOffsetToTraktor() },
    });
    return 0;
}

int pcm(ulvoAudioFormatReader& reader, std::size_t start, std::size_t count, bool mono)
{
    constexpr std::size_t kChunk = 65536;
    const std::size_t channels = mono ? 1 : reader.numChannels();
    std::vector<float> buffer(kChunk * channels);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t wanted = std::min(kChunk, count - done);
        const std::size_t frames = mono
            ? reader.getFramesAsMono(buffer.data(), start + done, wanted)
            : reader.getSamples(buffer.data(), (start + done) * channels, wanted * channels) / channels;
        if (std::fwrite(buffer.data(), sizeof(float) * channels, frames, stdout) != frames)
            return kFailed;
        done += frames;
        if (frames < wanted)
            break;
    }
    if (std::fflush(stdout) != 0)
        return kFailed;
    // The samples up to a failure are out; the failure is no end of the data.
    if (const ReadFailure& failure = reader.readFailure()) {
        std::fprintf(stderr, "decodetool: reading stopped after frame %zu: %s\n", start + done, failure.reason.c_str());
        return kFailed;
    }
    return 0;
}

int tags(const std::shared_ptr<ulvoFileFactory>& factory, const QString& path)
{
    ulvo::refptr<ulvoFile> file = factory->createFile(path.toStdString(), false);
    if (!file->open(ulvoFile::in | ulvoFile::binary))
        return fail("cannot open " + path);
    const ulvo::tags::TagFile tagFile(file);
    if (!tagFile.isValid())
        return fail("no tags can be read from " + path);
    const TagLib::Tag* tag = tagFile.tag();
    const TagLib::PropertyMap properties = tagFile.file()->properties();
    print(QJsonObject {
        { "title", tag ? QString::fromStdString(tag->title().to8Bit(true)) : QString() },
        { "artist", tag ? QString::fromStdString(tag->artist().to8Bit(true)) : QString() },
        { "bpm", QString::fromStdString(properties["BPM"].toString().to8Bit(true)) },
        { "lengthMs", tagFile.lengthInMilliseconds() },
        { "bitrate", tagFile.bitrate() },
        { "sampleRate", tagFile.sampleRate() },
        { "channels", tagFile.channels() },
    });
    return 0;
}

bool number(const char* text, std::size_t& value)
{
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (!end || *end || text[0] == '-')
        return false;
    value = static_cast<std::size_t>(parsed);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const QString command = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    auto factory = std::make_shared<ulvoFileFactory>(false);
    try {
        if (command == "tags")
            return argc == 3 ? tags(factory, path) : usage();

        std::size_t start = 0;
        std::size_t count = SIZE_MAX;
        bool mono = false;
        for (int i = 3; i < argc; ++i) {
            const QString option = QString::fromLocal8Bit(argv[i]);
            if (option == "--mono")
                mono = true;
            else if (option == "--start" && i + 1 < argc && number(argv[i + 1], start))
                ++i;
            else if (option == "--count" && i + 1 < argc && number(argv[i + 1], count))
                ++i;
            else
                return usage();
        }
        if (command != "pcm" && (command != "info" || argc != 3))
            return usage();

        const ulvoFileFormats formats(factory);
        const std::unique_ptr<ulvoAudioFormatReader> reader = formats.createReaderFor(path);
        if (!reader)
            return fail("no reader for " + path);
        return command == "info" ? info(*reader) : pcm(*reader, start, count, mono);
    } catch (const std::exception& error) {
        return fail(QString::fromLocal8Bit(error.what()));
    }
}
