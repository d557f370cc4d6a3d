#pragma once
// Audio files for the reader and tag tests, written by the tests themselves
// (a small WAV writer) and encoded with ffmpeg and sox; decodes by ffmpeg as
// the reference.

#include "trackdata/readers/audioformatreader.h"

#include "ulvo/file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace fixtures
{

// Runs a program to its end and returns what it wrote to stdout; the test
// fails when it cannot start or exits with another status than 0.
QByteArray run(const QString& program, const QStringList& arguments);

// A deterministic signal (tones and a little noise at half scale), `frames`
// frames interleaved, as integers of `bits` bits.
std::vector<std::int32_t> testSignal(int frames, int channels, int bits, int rate = 44100);
// Little-endian PCM of 16 or 24 bits.
void writeWav(const QString& path, int rate, int channels, int bits, const std::vector<std::int32_t>& samples);
// ffmpeg -i source [arguments] target; returns target.
QString encode(const QString& source, const QString& target, const QStringList& arguments);

// A FLAC file of `seconds` seconds of a tone at 44100 Hz made by sox, whose
// stream information then states the largest length it can (2^36 - 1
// frames, about 18 days); returns the path.
QString flacStatingTooLongALength(const QString& path, int seconds);

// ffmpeg's decode of the first audio stream in `format` (f32le, s16le, s32le).
QByteArray decodeWithFfmpeg(const QString& path, const QString& format, const QStringList& inputArguments = {});
std::vector<float> floats(const QByteArray& bytes);
std::vector<std::int16_t> int16s(const QByteArray& bytes);
std::vector<std::int32_t> int32s(const QByteArray& bytes);

// The whole file through getSamples in chunks of `chunkFrames` frames.
std::vector<float> readAll(ulvoAudioFormatReader& reader, std::size_t chunkFrames = 4096);

// A file object over another that lets a test refuse or count its seeks,
// as a source from elsewhere might behave.
class SeekWatchingFile : public ulvoFile
{
public:
    // `allowSeek` answers for each seek whether it may happen.
    SeekWatchingFile(ulvo::refptr<ulvoFile> inner, std::function<bool(std::int64_t)> allowSeek);
    const std::string& fileName() const override { return m_inner->fileName(); }
    bool open(OpenMode mode) override { return m_inner->open(mode); }
    void close() override { m_inner->close(); }
    ulvo::refptr<ulvoFile> clone() override;
    std::int64_t read(char* buffer, std::int64_t count) override { return m_inner->read(buffer, count); }
    std::int64_t write(const char*, std::int64_t) override { return -1; }
    bool seek(std::int64_t position) override { return m_allowSeek(position) && m_inner->seek(position); }
    std::int32_t sync() override { return 0; }
    std::int32_t flush() override { return 0; }
    std::int64_t position() const override { return m_inner->position(); }
    std::int64_t length() const override { return m_inner->length(); }
    bool canRead() const override { return m_inner->canRead(); }
    bool canWrite() const override { return false; }
    bool truncate(std::int64_t) override { return false; }
    std::int32_t remove() override { return -1; }
    ulvoFileLock::LockResult lock(ulvoFileLock::Level level) override { return m_inner->lock(level); }
    ulvoFileLock::Level getLockLevel() const override { return m_inner->getLockLevel(); }
    std::int32_t sectorSize() const override { return 512; }

private:
    ulvo::refptr<ulvoFile> m_inner;
    std::function<bool(std::int64_t)> m_allowSeek;
};

// One file of every kind the readers take, made once per test program.
struct Files {
    QString folder;
    QString wavStereo16, wavMono16, wavStereo24, wav48k;
    QString aiff, aif;
    QString flacStereo16, flacMono16, flacStereo24, flacThreeChannels, oga;
    QString oggStereo, oggMono;
    QString mp3Stereo, mp3Mono, mp3Rate8k, mp3NoSkip;
    QString m4aStereo, mp4Stereo, aacStereo, m4aSurround, m4aSurroundThenStereo;
    QString chainedOgg;
    QString cover; // a JPEG picture of about 20 KB
};
const Files& files();
constexpr int kFrames = 132300; // three seconds at 44.1 kHz

} // namespace fixtures
