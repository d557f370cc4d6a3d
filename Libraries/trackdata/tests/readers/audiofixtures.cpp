#include "readers/audiofixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fixtures
{

namespace
{

// Files are made once per build tree and shared by the test processes (one
// per test case, in several programs): a new version number when what they hold changes.
constexpr int kCacheVersion = 4;

QString cacheFolder()
{
    static const QString folder = [] {
        // At the top of the build tree, for every test program there.
        QDir top(QCoreApplication::applicationDirPath());
        for (QDir up = top;;) {
            if (up.exists("CMakeCache.txt")) {
                top = up;
                break;
            }
            if (up.isRoot() || !up.cdUp())
                break;
        }
        const QString path = top.filePath(QStringLiteral("reader-fixtures-v%1").arg(kCacheVersion));
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

// The folder's lock between test processes running at once; taken again
// inside itself, it is already held.
class CacheLock
{
public:
    CacheLock()
        : m_guard(mutex())
    {
        if (depth()++ > 0)
            return;
        descriptor() = ::open((cacheFolder() + "/.lock").toUtf8().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(descriptor(), 0);
        if (descriptor() >= 0) {
            EXPECT_EQ(::flock(descriptor(), LOCK_EX), 0);
        }
    }
    ~CacheLock()
    {
        if (--depth() == 0 && descriptor() >= 0)
            ::close(descriptor());
    }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

private:
    static std::recursive_mutex& mutex()
    {
        static std::recursive_mutex m;
        return m;
    }
    static int& depth()
    {
        static int d = 0;
        return d;
    }
    static int& descriptor()
    {
        static int fd = -1;
        return fd;
    }

    std::lock_guard<std::recursive_mutex> m_guard;
};

// The cached file `name`, made by `make` (into the path it is given) when missing.
QString cached(const QString& name, const std::function<void(const QString&)>& make)
{
    const QString path = cacheFolder() + "/" + name;
    if (QFileInfo::exists(path))
        return path;
    const CacheLock lock;
    if (QFileInfo::exists(path))
        return path;
    const QString partial = cacheFolder() + "/partial-" + name;
    QFile::remove(partial);
    make(partial);
    EXPECT_TRUE(QFile::rename(partial, path)) << qPrintable(path);
    return path;
}

} // namespace

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(60000)) << qPrintable(program);
    EXPECT_TRUE(process.waitForFinished(300000)) << qPrintable(program);
    const QByteArray output = process.readAllStandardOutput();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << qPrintable(program);
    EXPECT_EQ(process.exitCode(), 0) << qPrintable(program + " " + arguments.join(' ')) << "\n"
                                     << process.readAllStandardError().constData();
    return output;
}

std::vector<std::int32_t> testSignal(int frames, int channels, int bits, int rate)
{
    const double full = std::ldexp(1.0, bits - 1) - 1.0;
    std::vector<std::int32_t> samples(static_cast<std::size_t>(frames) * channels);
    std::uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
            const double tone = 0.3 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t)
                + 0.15 * std::sin(2 * M_PI * (1750.0 + 500.0 * c) * t) + hiss;
            samples[static_cast<std::size_t>(i) * channels + c] = static_cast<std::int32_t>(std::lround(tone * full));
        }
    }
    return samples;
}

void writeWav(const QString& path, int rate, int channels, int bits, const std::vector<std::int32_t>& samples)
{
    const int bytes = bits / 8;
    QByteArray data;
    data.reserve(static_cast<int>(samples.size()) * bytes);
    for (std::int32_t sample : samples)
        for (int b = 0; b < bytes; ++b)
            data.append(static_cast<char>((sample >> (8 * b)) & 0xff));
    auto le = [](std::uint32_t value, int size) {
        QByteArray out;
        for (int b = 0; b < size; ++b)
            out.append(static_cast<char>((value >> (8 * b)) & 0xff));
        return out;
    };
    QByteArray file = "RIFF" + le(36 + data.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2)
        + le(rate, 4) + le(rate * channels * bytes, 4) + le(channels * bytes, 2) + le(bits, 2) + "data"
        + le(data.size(), 4) + data;
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(out.write(file), file.size());
}

QString encode(const QString& source, const QString& target, const QStringList& arguments)
{
    run("ffmpeg",
        QStringList { "-hide_banner", "-loglevel", "error", "-y", "-i", source } + arguments + QStringList { target });
    return target;
}

QString flacStatingTooLongALength(const QString& path, int seconds)
{
    run("sox", { "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds), "sine", "440" });
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // "fLaC", the STREAMINFO block's header, then the block: 10 bytes of
    // block and frame sizes, 20 bits of rate, 3 of channels, 5 of bits and
    // the 36 bits of total samples ending at its 18th byte.
    constexpr int kStreamInfo = 8;
    EXPECT_TRUE(bytes.startsWith("fLaC") && bytes.size() > kStreamInfo + 34 && (bytes[4] & 0x7f) == 0);
    bytes[kStreamInfo + 13] = static_cast<char>(bytes[kStreamInfo + 13] | 0x0f);
    for (int i = 14; i < 18; ++i)
        bytes[kStreamInfo + i] = static_cast<char>(0xff);
    EXPECT_TRUE(file.seek(0) && file.write(bytes) == bytes.size());
    return path;
}

QByteArray decodeWithFfmpeg(const QString& path, const QString& format, const QStringList& inputArguments)
{
    const QStringList arguments = QStringList { "-hide_banner", "-loglevel", "error" } + inputArguments
        + QStringList { "-i", path, "-map", "0:a:0", "-f", format, "-" };
    if (!path.startsWith(cacheFolder()))
        return run("ffmpeg", arguments);
    const QByteArray key = QCryptographicHash::hash(arguments.join('\n').toUtf8(), QCryptographicHash::Md5).toHex();
    const QString reference
        = cached(QFileInfo(path).fileName() + "." + QString::fromLatin1(key) + ".ref", [&](const QString& target) {
              QFile out(target);
              EXPECT_TRUE(out.open(QIODevice::WriteOnly));
              out.write(run("ffmpeg", arguments));
          });
    QFile in(reference);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return in.readAll();
}

namespace
{

template <typename T> std::vector<T> values(const QByteArray& bytes)
{
    std::vector<T> out(static_cast<std::size_t>(bytes.size()) / sizeof(T));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(T));
    return out;
}

} // namespace

std::vector<float> floats(const QByteArray& bytes)
{
    return values<float>(bytes);
}

std::vector<std::int16_t> int16s(const QByteArray& bytes)
{
    return values<std::int16_t>(bytes);
}

std::vector<std::int32_t> int32s(const QByteArray& bytes)
{
    return values<std::int32_t>(bytes);
}

SeekWatchingFile::SeekWatchingFile(ulvo::refptr<ulvoFile> inner, std::function<bool(std::int64_t)> allowSeek)
    : m_inner(std::move(inner))
    , m_allowSeek(std::move(allowSeek))
{
}

ulvo::refptr<ulvoFile> SeekWatchingFile::clone()
{
    return ulvo::refptr<ulvoFile>(new SeekWatchingFile(m_inner->clone(), m_allowSeek));
}

std::vector<float> readAll(ulvoAudioFormatReader& reader, std::size_t chunkFrames)
{
    const std::size_t channels = reader.numChannels();
    std::vector<float> all;
    std::vector<float> chunk(chunkFrames * channels);
    for (std::size_t at = 0;;) {
        const std::size_t got = reader.getSamples(chunk.data(), at, chunk.size());
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        at += got;
        if (got < chunk.size())
            return all;
    }
}

namespace
{

// Programs that make cache files, run a few at a time; each writes to a
// partial name that becomes the file's name once it succeeded.
class Batch
{
public:
    struct Job {
        QString name;
        QString program;
        QStringList arguments; // "%target" stands for the partial file
        bool toStandardOutput = false;
    };

    // The path `name` will have; queued when it is missing.
    QString add(Job job)
    {
        const QString path = cacheFolder() + "/" + job.name;
        if (!QFileInfo::exists(path))
            m_jobs.push_back(std::move(job));
        return path;
    }

    void run()
    {
        constexpr int kAtOnce = 4;
        std::vector<std::pair<std::unique_ptr<QProcess>, Job>> running;
        auto finishOne = [&] {
            auto& [process, job] = running.front();
            EXPECT_TRUE(process->waitForFinished(300000)) << qPrintable(job.name);
            EXPECT_EQ(process->exitCode(), 0) << qPrintable(job.name) << process->readAllStandardError().constData();
            process.reset();
            EXPECT_TRUE(QFile::rename(partial(job.name), cacheFolder() + "/" + job.name)) << qPrintable(job.name);
            running.erase(running.begin());
        };
        for (Job& job : m_jobs) {
            if (running.size() == kAtOnce)
                finishOne();
            QFile::remove(partial(job.name));
            auto process = std::make_unique<QProcess>();
            QStringList arguments = job.arguments;
            arguments.replaceInStrings("%target", partial(job.name));
            if (job.toStandardOutput)
                process->setStandardOutputFile(partial(job.name));
            process->start(job.program, arguments);
            running.emplace_back(std::move(process), std::move(job));
        }
        while (!running.empty())
            finishOne();
        m_jobs.clear();
    }

private:
    static QString partial(const QString& name) { return cacheFolder() + "/partial-" + name; }

    std::vector<Job> m_jobs;
};

Batch::Job ffmpeg(const char* name, const QStringList& arguments)
{
    return { QString::fromLatin1(name), "ffmpeg",
        QStringList { "-hide_banner", "-loglevel", "error", "-y" } + arguments + QStringList { "%target" } };
}

// An encoding of `source`; ffmpeg is told the muxer, since the partial
// file's name does not end in the extension.
Batch::Job encoding(const char* name, const QString& source, QStringList arguments)
{
    const QString format = QFileInfo(QString::fromLatin1(name)).suffix();
    if (!arguments.contains("-f"))
        arguments << "-f" << (format == "m4a" ? "ipod" : format == "aac" ? "adts" : format == "aif" ? "aiff" : format);
    return ffmpeg(name, QStringList { "-i", source } + arguments);
}

Files makeFiles()
{
    Files f;
    f.folder = cacheFolder();
    const QString complete = cacheFolder() + "/complete";
    std::unique_ptr<CacheLock> lock;
    if (!QFileInfo::exists(complete))
        lock = std::make_unique<CacheLock>();

    auto wav = [](const char* name, int rate, int channels, int bits, int frames) {
        return cached(QString::fromLatin1(name), [=](const QString& target) {
            writeWav(target, rate, channels, bits, testSignal(frames, channels, bits, rate));
        });
    };
    f.wavStereo16 = wav("stereo16.wav", 44100, 2, 16, kFrames);
    f.wavMono16 = wav("mono16.wav", 44100, 1, 16, kFrames);
    f.wavStereo24 = wav("stereo24.wav", 44100, 2, 24, kFrames);
    f.wav48k = wav("stereo48k.wav", 48000, 2, 16, 96000);
    const QString threeChannels = wav("three.wav", 44100, 3, 16, 44100);

    Batch first;
    f.aiff = first.add(encoding("stereo.aiff", f.wavStereo16, {}));
    f.aif = first.add(encoding("mono24.aif", f.wavMono16, { "-c:a", "pcm_s24be" }));
    f.flacStereo16 = first.add(encoding("stereo16.flac", f.wavStereo16, { "-c:a", "flac" }));
    f.flacMono16 = first.add(encoding("mono16.flac", f.wavMono16, { "-c:a", "flac" }));
    f.flacStereo24 = first.add(encoding("stereo24.flac", f.wavStereo24, { "-c:a", "flac" }));
    f.flacThreeChannels = first.add(encoding("three.flac", threeChannels, { "-c:a", "flac" }));
    f.oga = first.add(encoding("stereo.oga", f.wavStereo16, { "-c:a", "flac", "-f", "ogg" }));
    f.oggStereo = first.add(encoding("stereo.ogg", f.wavStereo16, { "-c:a", "libvorbis", "-q:a", "5" }));
    f.oggMono = first.add(encoding("mono.ogg", f.wavMono16, { "-c:a", "libvorbis", "-q:a", "5" }));
    f.mp3Stereo = first.add(encoding("stereo.mp3", f.wavStereo16, { "-c:a", "libmp3lame", "-b:a", "192k" }));
    f.mp3Mono = first.add(encoding("mono.mp3", f.wavMono16, { "-c:a", "libmp3lame", "-b:a", "96k" }));
    f.mp3Rate8k
        = first.add(encoding("rate8k.mp3", f.wavMono16, { "-c:a", "libmp3lame", "-ar", "8000", "-b:a", "24k" }));
    f.mp3NoSkip = first.add(
        encoding("noskip.mp3", f.wavStereo16, { "-c:a", "libmp3lame", "-b:a", "192k", "-write_xing", "0" }));
    // Without noise substitution, whose decoder draws random numbers, so a
    // decode after a seek can equal the whole decode bit for bit.
    f.m4aStereo = first.add(encoding("stereo.m4a", f.wavStereo16, { "-c:a", "aac", "-b:a", "192k", "-aac_pns", "0" }));
    f.mp4Stereo = first.add(encoding("stereo.mp4", f.wavStereo16, { "-c:a", "aac", "-b:a", "160k", "-aac_pns", "0" }));
    f.aacStereo = first.add(encoding("stereo.aac", f.wavStereo16, { "-c:a", "aac", "-b:a", "192k", "-aac_pns", "0" }));
    f.m4aSurround = first.add(ffmpeg("surround.m4a",
        { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-af", "aformat=channel_layouts=5.1",
            "-c:a", "aac", "-f", "ipod" }));
    f.cover = first.add(ffmpeg("cover.jpg",
        { "-f", "lavfi", "-i", "nullsrc=s=168x168,geq=random(1)*255:128:128", "-frames:v", "1", "-q:v", "2", "-c:v",
            "mjpeg", "-f", "image2" }));
    first.run();

    Batch second;
    f.m4aSurroundThenStereo = second.add(ffmpeg("surround-stereo.m4a",
        { "-i", f.m4aSurround, "-i", f.m4aStereo, "-map", "0:a", "-map", "1:a", "-c", "copy", "-f", "ipod" }));
    f.chainedOgg = second.add({ "chained.ogg", "cat", { f.oggStereo, f.oggMono }, true });
    second.run();

    if (lock) {
        QFile marker(complete);
        EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    return f;
}

} // namespace

const Files& files()
{
    static const Files made = makeFiles();
    return made;
}

} // namespace fixtures
