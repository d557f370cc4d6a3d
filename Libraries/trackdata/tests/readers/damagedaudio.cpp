#include "readers/damagedaudio.h"

#include "readers/audiofixtures.h"
#include "readers/oggfixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <random>

namespace damagedaudio
{

namespace
{

// Past the readers' bound on one Ogg packet (4 MiB), far past any real one.
constexpr std::int64_t kPastAnyPacket = std::int64_t(5) << 20;

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    return file.readAll();
}

QString write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

QByteArray withLongPacketInTheMiddle(const QByteArray& file)
{
    const std::size_t pages = oggfixtures::oggPages(file).size();
    EXPECT_GE(pages, 8u);
    return oggfixtures::withLongPacket(file, pages / 2, kPastAnyPacket);
}

// 200 bytes of noise in the middle of the file: a frame or two.
QByteArray withDamagedMiddle(const QByteArray& file)
{
    QByteArray out = file;
    std::mt19937 random(3);
    for (int i = out.size() / 2; i < out.size() / 2 + 200; ++i)
        out[i] = static_cast<char>(random());
    return out;
}

} // namespace

std::vector<File> make(const QString& folder)
{
    QDir().mkpath(folder);
    const QString click = folder + "/click.wav";
    const double beat = 60.0 / kTempo;
    fixtures::run("sox",
        { "-n", "-r", "44100", "-c", "1", "-b", "16", click, "synth", "0.01", "sine", "1000", "pad", "0",
            QString::number(beat - 0.01), "repeat", QString::number(static_cast<int>(kFrames / 44100 / beat) - 1) });
    const auto whole = [&](const QString& name) { return folder + "/whole-" + name; };
    const auto encoded = [&](const QString& name, const QStringList& arguments) {
        return bytesOf(fixtures::encode(click, whole(name), arguments));
    };
    const QByteArray vorbis = encoded("vorbis.ogg", { "-c:a", "libvorbis" });
    const QByteArray oggFlac = encoded("flac.oga", { "-c:a", "flac", "-f", "ogg" });
    const QByteArray flac = encoded("frame.flac", { "-c:a", "flac" });
    const QByteArray mp3 = encoded("cut.mp3", { "-c:a", "libmp3lame", "-b:a", "128k" });
    const QByteArray wav = bytesOf(click);

    std::vector<File> files;
    const auto add = [&](const QString& name, const QByteArray& bytes, Ending ending, const QString& undamaged) {
        files.push_back({ name, write(folder + "/" + name, bytes), ending, undamaged });
    };
    files.push_back({ "click.wav", click, Ending::Whole, click });
    add("packet.ogg", withLongPacketInTheMiddle(vorbis), Ending::Failed, whole("vorbis.ogg"));
    add("packet.oga", withLongPacketInTheMiddle(oggFlac), Ending::Failed, whole("flac.oga"));
    add("frame.flac", withDamagedMiddle(flac), Ending::Whole, whole("frame.flac"));
    add("cut.mp3", mp3.left(mp3.size() * 6 / 10), Ending::Cut, whole("cut.mp3"));
    add("cut.wav", wav.left(wav.size() * 6 / 10), Ending::Cut, click);
    return files;
}

} // namespace damagedaudio
