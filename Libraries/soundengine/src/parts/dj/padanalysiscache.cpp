#include "soundengine/parts/dj/padanalysiscache.h"

#include "soundengine/dsp/analysis/analysisrecord.h"
#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/pitchanalysis.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/parts/dj/padcalc.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <memory>
#include <vector>

namespace PadAnalysisCache
{

namespace
{

// The largest cache file read: two records of a 45 s sample are far below it.
constexpr qint64 kMaxFileBytes = 8 << 20;

bool lengthFits(std::int32_t kind, std::int32_t length, int frames)
{
    if (kind == sampleanalysis::kPitchAnalysisKind)
        return length == 8 * (frames / 256 + 2);
    if (kind == sampleanalysis::kBeatAnalysisKind)
        return length > 60 && length % 60 == 0;
    return false;
}

std::int32_t readInt(const QByteArray& bytes, qint64& at, bool& ok)
{
    std::int32_t value = 0;
    if (!ok || at + 4 > bytes.size()) {
        ok = false;
        return 0;
    }
    std::memcpy(&value, bytes.constData() + at, 4);
    at += 4;
    return value;
}

void appendInt(QByteArray& out, std::int32_t value)
{
    out.append(reinterpret_cast<const char*>(&value), 4);
}

bool appendRecord(QByteArray& out, const Sample::Metadata* record)
{
    if (!record)
        return false;
    std::int32_t kind = 0;
    int length = 0;
    const char* bytes = record->serialize(kind, length);
    if (!bytes || length <= 0)
        return false;
    appendInt(out, kind);
    appendInt(out, length);
    out.append(bytes, length);
    return true;
}

} // namespace

QString cacheFile(ZqPathHandler* handler, const Sample& sample)
{
    if (!handler)
        return {};
    const auto key
        = DJPad::audioCheckSum(reinterpret_cast<const unsigned char*>(sample.data()), sample.size(), sample.bits);
    if (!key)
        return {};
    std::unique_ptr<char[]> folder(handler->resolvePath("$SampleMetaData"));
    if (!folder || folder[0] == 0)
        return {};
    return QDir(QString::fromUtf8(folder.get())).filePath(QString::number(*key) + QStringLiteral(".bin"));
}

bool restoreMetaData(ZqPathHandler* handler, Sample& sample)
{
    const QString path = cacheFile(handler, sample);
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > kMaxFileBytes) {
        ZqLOG(0, "Pad analysis cache %s is too large; analysing again", qPrintable(path));
        return false;
    }
    if (!restoreFromBytes(file.readAll(), sample)) {
        ZqLOG(0, "Pad analysis cache %s does not fit its sample; analysing again", qPrintable(path));
        return false;
    }
    return true;
}

bool restoreFromBytes(const QByteArray& bytes, Sample& sample)
{
    if (bytes.size() > kMaxFileBytes)
        return false;
    qint64 at = 0;
    bool ok = true;
    if (readInt(bytes, at, ok) != kMagic || readInt(bytes, at, ok) != kVersion || !ok)
        return false;
    struct Record {
        std::int32_t kind;
        std::int32_t length;
        qint64 at;
    };
    std::vector<Record> records;
    for (int i = 0; i < 2; ++i) {
        const std::int32_t kind = readInt(bytes, at, ok);
        const std::int32_t length = readInt(bytes, at, ok);
        if (!ok || kind == 0 || length <= 0 || length > bytes.size() - at || !lengthFits(kind, length, sample.frames))
            return false;
        records.push_back({ kind, length, at });
        at += length;
    }
    if (records[0].kind == records[1].kind)
        return false;
    for (const Record& r : records)
        sample.deserializeMetadata(r.kind, r.length, bytes.constData() + r.at, false);
    return sample.beatAnalysis() && sample.pitchAnalysis();
}

bool storeMetaData(ZqPathHandler* handler, const Sample& sample)
{
    const QString path = cacheFile(handler, sample);
    if (path.isEmpty())
        return false;
    QByteArray out;
    appendInt(out, kMagic);
    appendInt(out, kVersion);
    if (!appendRecord(out, sample.getMetadata(sampleanalysis::kBeatAnalysisKind))
        || !appendRecord(out, sample.getMetadata(sampleanalysis::kPitchAnalysisKind)))
        return false;
    (void)QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        ZqLOG(0, "Pad analysis cache %s cannot be written", qPrintable(path));
        return false;
    }
    return true;
}

Outcome ensureAnalyses(ZqPathHandler* handler, Sample& sample)
{
    if (sample.beatAnalysis() && sample.pitchAnalysis())
        return Outcome::AlreadyThere;
    if (restoreMetaData(handler, sample))
        return Outcome::Restored;
    std::vector<float> mono;
    const float* data = nullptr;
    if (sample.channels == 1 && sample.bits == 32) {
        data = sample.floatFrames();
    } else {
        mono = BeatAnalysis::downmixToMonoFloat(sample.data(), sample.bits, sample.channels, sample.frames);
        data = mono.data();
    }
    if (!data || sample.frames <= 0)
        return Outcome::Analysed;
    if (!sample.beatAnalysis()) {
        BeatAnalysis::SampleFacts facts;
        facts.frames = sample.frames;
        facts.sampleRate = sample.sampleRate;
        facts.tempo = sample.tempo;
        sample.addBeatAnalysis(std::make_unique<BeatAnalysis>(data, facts, true));
    }
    if (!sample.pitchAnalysis())
        sample.addPitchAnalysis(std::make_unique<PitchAnalysis>(data, sample.frames, sample.sampleRate));
    (void)storeMetaData(handler, sample);
    return Outcome::Analysed;
}

} // namespace PadAnalysisCache
