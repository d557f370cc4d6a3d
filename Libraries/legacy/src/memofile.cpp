#include "legacy/memofile.h"

#include "legacy/drivefile.h"
#include "legacy/engine/enginelogging.h"

#include <array>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Legacy
{

namespace
{

// The known tags, numbered as the update pass numbers them; then the eight
// hot-cue values the writer never writes (slots 14 to 21).
constexpr std::array<const char*, 28> kTags = { "CUEP", "H1PT", "H2PT", "H3PT", "H4PT", "H5PT", "H6PT", "H7PT", "H8PT",
    "LPP1", "LPP2", "LP1B", "LP2B", "CUEB", "WAVE", "BEAT", "BGPF", "DVBR", "DPIC", "WVCL", "H1PB", "H2PB", "H3PB",
    "H4PB", "H5PB", "H6PB", "H7PB", "H8PB" };
enum : int { kCueb = 13, kWave = 14, kBeat = 15, kBgpf = 16, kDvbr = 17, kDpic = 18, kWvcl = 19, kFirstPb = 20 };
constexpr int kUnknown = -1;
constexpr std::size_t kHeader = 8;

int tagIndex(const std::uint8_t* p)
{
    for (std::size_t i = 0; i < kTags.size(); ++i)
        if (std::memcmp(p, kTags[i], 4) == 0)
            return static_cast<int>(i);
    return kUnknown;
}

// The slot a 4-byte time chunk goes to (CUEB is not a time).
int slotOfTag(int index)
{
    if (index >= 0 && index <= 12)
        return index;
    if (index >= kFirstPb)
        return 14 + (index - kFirstPb);
    return -1;
}

bool isFourByteTag(int index)
{
    return (index >= 0 && index <= kCueb) || index >= kFirstPb;
}

struct Chunk {
    int index = kUnknown;
    std::size_t at = 0; // the tag
    std::size_t payload = 0; // first payload byte
    std::size_t size = 0; // payload bytes the chunk takes
    std::uint32_t length = 0;
};

struct Scan {
    std::vector<Chunk> chunks;
    bool damaged = false;
    const char* why = nullptr;
};

// Walks the chunks after the header, each by its own length, never past
// the end; the first one that does not fit ends the walk.
Scan scanChunks(const std::uint8_t* data, std::size_t size)
{
    Scan scan;
    auto stop = [&scan](const char* why) {
        scan.damaged = true;
        scan.why = why;
        return scan;
    };
    if (size < kHeader)
        return stop("no running total");
    std::size_t pos = kHeader;
    while (pos < size) {
        const std::uint64_t left = size - pos;
        if (left < kHeader)
            return stop("a chunk header is cut short");
        Chunk chunk;
        chunk.index = tagIndex(data + pos);
        chunk.at = pos;
        chunk.payload = pos + kHeader;
        chunk.length = readLe32(data + pos + 4);
        const std::int64_t length = static_cast<std::int32_t>(chunk.length);
        const std::uint64_t room = left - kHeader;
        if (length < 0)
            return stop("a chunk length is negative");
        const std::uint64_t want = static_cast<std::uint64_t>(length);
        if (isFourByteTag(chunk.index)) {
            if (want != 4)
                return stop("a cue chunk's length is not 4");
        } else if (chunk.index == kWave) {
            if (want != 1024)
                return stop("a WAVE chunk's length is not 1024");
        } else if (chunk.index == kWvcl) {
            if (want != 3072)
                return stop("a WVCL chunk's length is not 3072");
        } else if (chunk.index == kBeat) {
            if (want < 8 || want > room)
                return stop("a BEAT chunk does not fit");
            const std::uint64_t n = readLe32(data + chunk.payload + 4);
            if (n > (want - 8) / 8 || want != 8 * n + 8)
                return stop("a BEAT chunk's length does not match its beats");
        } else if (chunk.index == kBgpf) {
            // Its length counts 4 bytes more than follow.
            if (room < 4)
                return stop("a BGPF chunk does not fit");
            const std::uint64_t k = readLe32(data + chunk.payload);
            if (k > (room - 4) / 8 || want != 8 * k + 8)
                return stop("a BGPF chunk's length does not match its anchors");
            chunk.size = 4 + 8 * k;
        }
        if (chunk.index != kBgpf)
            chunk.size = want;
        if (chunk.size > room)
            return stop("a chunk is longer than the file");
        scan.chunks.push_back(chunk);
        pos = chunk.payload + chunk.size;
    }
    return scan;
}

std::int32_t readInt(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(readLe32(p));
}

unsigned positionToMilliseconds(unsigned frames)
{
    return roundedLowBits(static_cast<float>(frames) / 0.9f);
}

unsigned positionToFrames(unsigned milliseconds)
{
    return roundedLowBits(static_cast<float>(milliseconds) * 0.9f);
}

// The stored value of a time chunk for the record; a cue whose flag is clear
// is -1, never a cue at 0 ms.
std::int32_t wantedTime(const Track& track, int index)
{
    const int slot = slotOfTag(index);
    const unsigned value = track.slot(slot);
    if (index <= 8 && !track.cueFlag(index))
        return -1;
    if (value == 0xFFFFFFFFu)
        return -1;
    return convertMilliseconds2Frame(value);
}

void appendTag(std::vector<std::uint8_t>& out, int index, std::uint32_t length)
{
    out.insert(out.end(), kTags[index], kTags[index] + 4);
    appendLe32(out, length);
}

std::vector<std::uint8_t> beatPayload(const Track& track)
{
    const BeatPoints& beats = track.beatPoints();
    const std::size_t n = beats.getCount();
    std::vector<std::uint8_t> out;
    out.reserve(8 + 8 * n);
    const float average = beats.getAverageBPM();
    std::uint32_t bits = 0;
    std::memcpy(&bits, &average, 4);
    appendLe32(out, bits);
    appendLe32(out, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i)
        appendLe32(out, positionToFrames(beats.getBeatPosition(i)));
    for (std::size_t i = 0; i < n; ++i)
        appendLe32(out, beats.getBeatBPM(i));
    return out;
}

std::vector<std::uint8_t> anchorPayload(const Track& track)
{
    const auto& anchors = track.beatAnchors().anchors();
    std::vector<std::uint8_t> out;
    out.reserve(4 + 8 * anchors.size());
    appendLe32(out, static_cast<std::uint32_t>(anchors.size()));
    for (const auto& anchor : anchors) {
        appendLe32(out, static_cast<std::uint32_t>(anchor.first));
        appendLe32(out, anchor.second);
    }
    return out;
}

const std::uint8_t* bytesOf(const Waveform::Buffer& buffer)
{
    return reinterpret_cast<const std::uint8_t*>(buffer.data());
}

// Appends chunk `index` as a new memo has it; returns what the running
// total grows by.
std::uint32_t appendChunk(std::vector<std::uint8_t>& out, const Track& track, int index)
{
    if (index <= 8) {
        appendTag(out, index, 4);
        appendLe32(out, static_cast<std::uint32_t>(wantedTime(track, index)));
        return 12;
    }
    switch (index) {
    case kCueb:
        appendTag(out, index, 4);
        appendLe32(out, roundedLowBits(track.getAverageBPM() * 10.0f));
        return 12;
    case kWave: {
        appendTag(out, index, 1024);
        const auto* p = bytesOf(track.waveform().buffers()[3]);
        out.insert(out.end(), p, p + 1024);
        return 1032;
    }
    case kBeat: {
        const auto payload = beatPayload(track);
        appendTag(out, index, static_cast<std::uint32_t>(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
        return static_cast<std::uint32_t>(payload.size() + 4);
    }
    case kBgpf: {
        const auto payload = anchorPayload(track);
        appendTag(out, index, static_cast<std::uint32_t>(payload.size() + 4));
        out.insert(out.end(), payload.begin(), payload.end());
        return static_cast<std::uint32_t>(payload.size() + 4);
    }
    case kWvcl:
        appendTag(out, index, 3072);
        for (int b = 0; b < 3; ++b) {
            const auto* p = bytesOf(track.waveform().buffers()[b]);
            out.insert(out.end(), p, p + 1024);
        }
        return 3080;
    default:
        return 0;
    }
}

// Chunks a writer appends: the cues, CUEB, WAVE, BEAT, BGPF, WVCL.
bool isAppended(int index)
{
    return index <= 8 || index == kCueb || index == kWave || index == kBeat || index == kBgpf || index == kWvcl;
}

void warnAbout(const std::string& path, const QString& what)
{
    qCWarning(log_legacy).noquote() << QStringLiteral("memo %1: %2").arg(QString::fromStdString(path), what);
}

// The whole memo for the record, keeping the chunks of the old one that the
// writer does not make itself (loop values with the record's numbers, the
// rest as they were).
std::vector<std::uint8_t> wholeMemo(const Track& track, const std::uint8_t* old, const Scan& scan)
{
    std::vector<std::uint8_t> out = newMemoBytes(track);
    std::uint32_t total = readLe32(out.data() + 4);
    for (const Chunk& chunk : scan.chunks) {
        if (chunk.index != kUnknown && isAppended(chunk.index))
            continue;
        if (chunk.index >= 9 && chunk.index <= 12) {
            appendTag(out, chunk.index, 4);
            appendLe32(out, static_cast<std::uint32_t>(wantedTime(track, chunk.index)));
            total += 12;
            continue;
        }
        out.insert(out.end(), old + chunk.at, old + chunk.payload + chunk.size);
        total += static_cast<std::uint32_t>(kHeader + chunk.size);
    }
    std::vector<std::uint8_t> le;
    appendLe32(le, total);
    std::copy(le.begin(), le.end(), out.begin() + 4);
    return out;
}

bool writeAt(int fd, std::size_t at, const std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool applyInPlace(const std::string& path, const std::vector<MemoPatch>& patches)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    for (const MemoPatch& patch : patches)
        ok = ok && writeAt(fd, patch.at, patch.bytes.data(), patch.bytes.size());
    const bool closed = ::close(fd) == 0;
    return ok && closed;
}

} // namespace

MemoRead analyzeMemoData(const std::uint8_t* data, std::size_t size, Track& track)
{
    if (!data || size < 4 || std::memcmp(data, "MEMO", 4) != 0)
        return MemoRead::NotMemo;
    const Scan scan = scanChunks(data, size);
    for (const Chunk& chunk : scan.chunks) {
        const std::uint8_t* p = data + chunk.payload;
        const int index = chunk.index;
        if (index == kCueb) {
            track.setSlot(13, readLe32(p));
        } else if (isFourByteTag(index)) {
            const std::int32_t v = readInt(p);
            const int slot = slotOfTag(index);
            track.setSlot(slot, v == -1 ? 0xFFFFFFFFu : static_cast<unsigned>(convertFrame2Milliseconds(v)));
            if (index <= 8 && v != -1)
                track.setCueFlag(index);
        } else if (index == kWave) {
            auto buffers = track.waveform().getData();
            std::memcpy(buffers[3].data(), p, 1024);
            track.waveform().setData(buffers);
        } else if (index == kWvcl) {
            auto buffers = track.waveform().getData();
            for (int b = 0; b < 3; ++b)
                std::memcpy(buffers[b].data(), p + 1024 * b, 1024);
            track.waveform().setData(buffers);
        } else if (index == kBeat) {
            float average = 0;
            std::memcpy(&average, p, 4);
            const std::uint32_t n = readLe32(p + 4);
            BeatPoints& beats = track.beatPoints();
            beats.setAverageBPM(average);
            // Positions come back in milliseconds, the unit the writer takes.
            for (std::uint32_t i = 0; i < n; ++i)
                beats.addBeatPosition(positionToMilliseconds(readLe32(p + 8 + 4 * i)));
            for (std::uint32_t i = 0; i < n; ++i)
                beats.addBeatBPM(readLe32(p + 8 + 4 * (n + i)));
        } else if (index == kBgpf) {
            const std::uint32_t k = readLe32(p);
            for (std::uint32_t i = 0; i < k; ++i)
                track.beatAnchors().addPrimeBeatPoint(readInt(p + 4 + 8 * i), readLe32(p + 8 + 8 * i));
        }
    }
    return scan.damaged ? MemoRead::Stopped : MemoRead::Complete;
}

std::vector<std::uint8_t> newMemoBytes(const Track& track)
{
    std::vector<std::uint8_t> out;
    out.reserve(4268 + 8 * track.beatPoints().getCount() + 8 * track.beatAnchors().getNumberBeats());
    out.insert(out.end(), { 'M', 'E', 'M', 'O', 0, 0, 0, 0 });
    std::uint32_t total = 0;
    for (int index = 0; index <= kWvcl; ++index)
        if (isAppended(index))
            total += appendChunk(out, track, index);
    out[4] = static_cast<std::uint8_t>(total);
    out[5] = static_cast<std::uint8_t>(total >> 8);
    out[6] = static_cast<std::uint8_t>(total >> 16);
    out[7] = static_cast<std::uint8_t>(total >> 24);
    return out;
}

bool readMemoFile(const std::string& path, Track& track)
{
    std::vector<std::uint8_t> bytes;
    const FileRead read = readDriveFile(path, kMaxMemoBytes, bytes);
    if (read == FileRead::TooLarge)
        warnAbout(path, QStringLiteral("larger than %1 bytes, not read").arg(kMaxMemoBytes));
    if (read != FileRead::Ok)
        return false;
    const MemoRead result = analyzeMemoData(bytes.data(), bytes.size(), track);
    if (result == MemoRead::NotMemo) {
        warnAbout(path, QStringLiteral("does not begin with MEMO, nothing read"));
    } else if (result == MemoRead::Stopped) {
        const Scan scan = scanChunks(bytes.data(), bytes.size());
        warnAbout(path, QStringLiteral("reading stopped: %1").arg(QString::fromLatin1(scan.why)));
    }
    return true;
}

MemoUpdate planMemoUpdate(const std::uint8_t* data, std::size_t size, const Track& track)
{
    MemoUpdate plan;
    if (!data || size == 0) {
        plan.result = MemoWrite::Created;
        plan.whole = newMemoBytes(track);
        return plan;
    }
    if (size < 4 || std::memcmp(data, "MEMO", 4) != 0) {
        plan.result = MemoWrite::Refused;
        plan.why = "does not begin with MEMO";
        return plan;
    }

    const Scan scan = scanChunks(data, size);
    bool whole = scan.damaged;
    std::array<bool, kWvcl + 1> seen {};
    for (const Chunk& chunk : scan.chunks) {
        if (whole)
            break;
        const int index = chunk.index;
        const std::uint8_t* p = data + chunk.payload;
        if (index >= 0 && index <= 12) {
            const std::int32_t want = wantedTime(track, index);
            if (readInt(p) != want) {
                std::vector<std::uint8_t> bytes;
                appendLe32(bytes, static_cast<std::uint32_t>(want));
                plan.patches.push_back({ chunk.payload, std::move(bytes) });
            }
        } else if (index == kWave || index == kWvcl) {
            const auto& buffers = track.waveform().buffers();
            std::vector<std::uint8_t> want;
            if (index == kWave) {
                want.assign(bytesOf(buffers[3]), bytesOf(buffers[3]) + 1024);
            } else {
                for (int b = 0; b < 3; ++b)
                    want.insert(want.end(), bytesOf(buffers[b]), bytesOf(buffers[b]) + 1024);
            }
            if (std::memcmp(p, want.data(), want.size()) != 0)
                plan.patches.push_back({ chunk.payload, std::move(want) });
        } else if (index == kBeat || index == kBgpf) {
            // A changed grid is written whole, so that it is the new one.
            const auto want = index == kBeat ? beatPayload(track) : anchorPayload(track);
            if (want.size() != chunk.size || std::memcmp(p, want.data(), want.size()) != 0)
                whole = true;
        }
        if (index >= 0 && index <= kWvcl)
            seen[static_cast<std::size_t>(index)] = true;
    }

    if (whole) {
        plan.result = MemoWrite::Rewritten;
        plan.why = scan.why;
        plan.patches.clear();
        plan.whole = wholeMemo(track, data, scan);
        return plan;
    }

    std::vector<std::uint8_t> tail;
    std::uint32_t total = readLe32(data + 4);
    const std::uint32_t oldTotal = total;
    for (int index = 0; index <= kWvcl; ++index)
        if (!seen[static_cast<std::size_t>(index)] && isAppended(index))
            total += appendChunk(tail, track, index);
    if (!tail.empty())
        plan.patches.push_back({ size, std::move(tail) });
    if (total != oldTotal) {
        std::vector<std::uint8_t> bytes;
        appendLe32(bytes, total);
        plan.patches.push_back({ 4, std::move(bytes) });
    }
    plan.result = MemoWrite::Updated;
    return plan;
}

void applyMemoUpdate(std::vector<std::uint8_t>& bytes, const MemoUpdate& plan)
{
    if (plan.result == MemoWrite::Created || plan.result == MemoWrite::Rewritten) {
        bytes = plan.whole;
        return;
    }
    if (plan.result != MemoWrite::Updated)
        return;
    for (const MemoPatch& patch : plan.patches) {
        if (bytes.size() < patch.at + patch.bytes.size())
            bytes.resize(patch.at + patch.bytes.size());
        std::copy(patch.bytes.begin(), patch.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(patch.at));
    }
}

MemoWrite writeMemoFile(const std::string& path, const Track& track)
{
    std::vector<std::uint8_t> old;
    const FileRead read = readDriveFile(path, kMaxMemoBytes, old);
    if (read == FileRead::Missing)
        return writeNewDriveFile(path, newMemoBytes(track)) ? MemoWrite::Created : MemoWrite::Failed;
    if (read == FileRead::TooLarge) {
        warnAbout(path, QStringLiteral("larger than %1 bytes, left as it is").arg(kMaxMemoBytes));
        return MemoWrite::Refused;
    }
    if (read != FileRead::Ok) {
        warnAbout(path, QStringLiteral("cannot be read, left as it is"));
        return MemoWrite::Failed;
    }
    const MemoUpdate plan = planMemoUpdate(old.data(), old.size(), track);
    switch (plan.result) {
    case MemoWrite::Refused:
        warnAbout(path, QStringLiteral("%1, left as it is").arg(QString::fromLatin1(plan.why)));
        return MemoWrite::Refused;
    case MemoWrite::Created:
    case MemoWrite::Rewritten:
        if (plan.why)
            warnAbout(path, QStringLiteral("%1; written anew").arg(QString::fromLatin1(plan.why)));
        return replaceDriveFile(path, plan.whole) ? plan.result : MemoWrite::Failed;
    case MemoWrite::Updated:
        if (!plan.patches.empty() && !applyInPlace(path, plan.patches)) {
            warnAbout(path, QStringLiteral("cannot be updated"));
            return MemoWrite::Failed;
        }
        return MemoWrite::Updated;
    default:
        return MemoWrite::Failed;
    }
}

} // namespace Legacy
