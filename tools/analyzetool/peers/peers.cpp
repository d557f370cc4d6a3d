#include "peers.h"

#include "trackdata/readers/fileformats.h"

#include <QProcess>
#include <QStringList>

#include <qm-dsp/dsp/keydetection/GetKeyMode.h>
#include <qm-dsp/dsp/onsets/DetectionFunction.h>
#include <qm-dsp/dsp/tempotracking/TempoTrackV2.h>

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <map>

namespace peers
{

namespace
{

const std::array<const char*, 12> kMajorNames = { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
const std::array<const char*, 12> kMinorNames
    = { "Cm", "C#m", "Dm", "D#m", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm" };

std::optional<QByteArray> runProgram(const QString& program, const QStringList& arguments, const QString& shell = {})
{
    QProcess process;
    if (shell.isEmpty())
        process.start(program, arguments);
    else
        process.start("sh", { "-c", shell });
    if (!process.waitForStarted(30000) || !process.waitForFinished(600000))
        return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QString quoted(const QString& text)
{
    QString out = text;
    out.replace('\'', "'\\''");
    return "'" + out + "'";
}

} // namespace

std::optional<Decoded> decode(const ulvoFileFormats& formats, const QString& path)
{
    auto reader = formats.createReaderFor(path);
    if (!reader || !reader->isValid() || reader->sampleRate() == 0)
        return std::nullopt;
    Decoded decoded;
    decoded.sampleRate = reader->sampleRate();
    constexpr std::size_t kBlock = 16384;
    std::vector<float> block(kBlock);
    for (std::size_t position = 0;;) {
        const std::size_t read = reader->getFramesAsMono(block.data(), position, kBlock);
        decoded.mono.insert(decoded.mono.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(read));
        position += read;
        if (read < kBlock)
            break;
    }
    // Audio cut short by a failed read is not the file's: the peers read none.
    if (reader->readFailure())
        return std::nullopt;
    return decoded;
}

Beats tempoFromBeats(std::vector<double> beats)
{
    Beats result;
    result.beats = std::move(beats);
    if (result.beats.size() < 2)
        return result;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < result.beats.size(); ++i)
        intervals.push_back(result.beats[i] - result.beats[i - 1]);
    std::nth_element(
        intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2), intervals.end());
    const double median = intervals[intervals.size() / 2];
    result.bpm = median > 0.0 ? 60.0 / median : 0.0;
    return result;
}

Beats qmBeatTracker(const std::vector<float>& mono, double sampleRate)
{
    const unsigned step = static_cast<unsigned>(sampleRate * 0.01161 + 0.5);
    DFConfig config {};
    config.stepSize = step;
    config.frameLength = 2 * step;
    config.DFType = DF_COMPLEXSD;
    config.dbRise = 3;
    config.adaptiveWhitening = false;
    config.whiteningRelaxCoeff = -1;
    config.whiteningFloor = -1;
    DetectionFunction detection(config);
    std::vector<double> frame(config.frameLength);
    std::vector<double> df;
    for (std::size_t start = 0; start + config.frameLength <= mono.size(); start += step) {
        for (unsigned i = 0; i < config.frameLength; ++i)
            frame[i] = mono[start + i];
        df.push_back(detection.processTimeDomain(frame.data()));
    }
    // The first two values carry no onset information.
    if (df.size() > 2)
        df.erase(df.begin(), df.begin() + 2);
    Beats result;
    if (df.size() < 8)
        return result;
    TempoTrackV2 tracker(static_cast<float>(sampleRate), step);
    // The tracker fills a beat period per onset value in place.
    std::vector<double> beatPeriod(df.size(), 0.0);
    std::vector<double> tempi;
    tracker.calculateBeatPeriod(df, beatPeriod, tempi);
    std::vector<double> beats;
    tracker.calculateBeats(df, beatPeriod, beats);
    std::vector<double> seconds;
    for (double b : beats)
        seconds.push_back((b + 2.0) * step / sampleRate);
    return tempoFromBeats(std::move(seconds));
}

std::string qmKey(const std::vector<float>& mono, double sampleRate)
{
    GetKeyMode keyMode(static_cast<int>(sampleRate), 440.0f, 10.0, 10.0);
    const unsigned block = keyMode.getBlockSize();
    const unsigned hop = keyMode.getHopSize();
    std::vector<double> buffer(block);
    std::map<int, int> votes;
    for (std::size_t start = 0; start + block <= mono.size(); start += hop) {
        for (unsigned i = 0; i < block; ++i)
            buffer[i] = mono[start + i];
        const int key = keyMode.process(buffer.data());
        if (key >= 1 && key <= 24)
            ++votes[key];
    }
    if (votes.empty())
        return {};
    const auto best = std::max_element(
        votes.begin(), votes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const int key = best->first;
    return key > 12 ? kMinorNames[static_cast<std::size_t>(key - 13)] : kMajorNames[static_cast<std::size_t>(key - 1)];
}

double ebur128Loudness(const std::vector<float>& mono, double sampleRate)
{
    ebur128_state* state = ebur128_init(1, static_cast<unsigned long>(sampleRate), EBUR128_MODE_I);
    if (!state)
        return 0.0;
    ebur128_add_frames_float(state, mono.data(), mono.size());
    double loudness = 0.0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

std::optional<Beats> aubioTempo(const QString& path)
{
    // `aubio beat` prints the beats of aubio's tempo tracker, one time a line
    // (`aubio tempo` only prints a rounded overall figure).
    const auto output = runProgram("aubio", { "beat", path });
    if (!output)
        return std::nullopt;
    std::vector<double> beats;
    for (const QByteArray& line : output->split('\n')) {
        bool ok = false;
        const double t = line.trimmed().toDouble(&ok);
        if (ok)
            beats.push_back(t);
    }
    return tempoFromBeats(std::move(beats));
}

std::optional<double> bpmTools(const QString& path, int minimum, int maximum)
{
    // One substitution pass, so nothing put in is read as a place marker; the
    // print format is passed to `bpm` as it stands (QString has no "%%").
    const QString command = QString("ffmpeg -nostdin -hide_banner -loglevel error -i %1 -f f32le -ac 1 -ar 44100 - "
                                    "| bpm -m %2 -x %3 -f %4")
                                .arg(quoted(path), QString::number(minimum), QString::number(maximum), "'%0.3f'");
    const auto output = runProgram({}, {}, command);
    if (!output)
        return std::nullopt;
    bool ok = false;
    const double bpm = output->trimmed().toDouble(&ok);
    return ok ? std::optional<double>(bpm) : std::nullopt;
}

} // namespace peers
