#pragma once
// Audio files for the reader and tag tests, written by the tests themselves
// (a small WAV writer) and encoded with ffmpeg and sox; decodes by ffmpeg as
// the reference.

#include "trackdata/readers/audioformatreader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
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

// ffmpeg's decode of the first audio stream in `format` (f32le, s16le, s32le).
QByteArray decodeWithFfmpeg(const QString& path, const QString& format, const QStringList& inputArguments = {});
std::vector<float> floats(const QByteArray& bytes);
std::vector<std::int16_t> int16s(const QByteArray& bytes);
std::vector<std::int32_t> int32s(const QByteArray& bytes);

// The whole file through getSamples in chunks of `chunkFrames` frames.
std::vector<float> readAll(ulvoAudioFormatReader& reader, std::size_t chunkFrames = 4096);

// One file of every kind the readers take, made once per test program.
struct Files {
    QString folder;
    QString wavStereo16, wavMono16, wavStereo24, wav48k;
    QString aiff;
    QString flacStereo16, flacMono16, flacStereo24, flacThreeChannels, oga;
    QString oggStereo, oggMono;
    QString mp3Stereo, mp3Mono, mp3Rate8k, mp3NoSkip;
    QString m4aStereo, aacStereo, m4aSurround, m4aSurroundThenStereo;
    QString chainedOgg;
};
const Files& files();
constexpr int kFrames = 132300; // three seconds at 44.1 kHz

} // namespace fixtures
