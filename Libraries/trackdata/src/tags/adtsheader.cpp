#include "trackdata/tags/adtsheader.h"

#include <taglib/tfile.h>

Q_LOGGING_CATEGORY(log_ulvo_taglib, "ulvo.taglib", QtWarningMsg)

namespace ulvo::tags
{

namespace
{

// By the sampling frequency index; 13 to 15 are invalid.
constexpr int kSampleRates[]
    = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350 };

} // namespace

AdtsHeader::AdtsHeader(TagLib::File* file, long offset)
    : m_record(std::make_shared<const Record>(parse(file, offset)))
{
}

AdtsHeader::~AdtsHeader() = default;

AdtsHeader::Record AdtsHeader::parse(TagLib::File* file, long offset)
{
    Record record;
    file->seek(offset);
    const TagLib::ByteVector data = file->readBlock(6);
    if (data.size() < 4) {
        qCDebug(log_ulvo_taglib) << "MPEG::AdtsHeader::parse() -- data is too short for an MPEG frame header.";
        return record;
    }
    const auto byte = [&](unsigned int i) { return static_cast<unsigned char>(data[i]); };
    if (byte(0) != 0xff || byte(1) < 0xf0) {
        qCDebug(log_ulvo_taglib) << "MPEG::AdtsHeader::parse() -- MPEG header did not match MPEG synch.";
        return record;
    }
    record.version = byte(1) & 0x08 ? 1 : 3;
    record.protectionEnabled = !(byte(1) & 0x01);
    const unsigned index = (byte(2) >> 2) & 0x0f;
    if (index >= std::size(kSampleRates))
        return record;
    record.sampleRate = kSampleRates[index];
    record.channelMode = ((byte(2) & 0x01) << 2) | (byte(3) >> 6);
    record.copyrighted = byte(3) & 0x08;
    record.original = byte(3) & 0x20;
    if (data.size() >= 6) {
        record.frameLength = ((byte(3) & 0x03) << 11) | (byte(4) << 3) | (byte(5) >> 5);
        // 1024 samples in one AAC frame.
        const std::int32_t bytesTimesRate = record.frameLength * record.sampleRate;
        record.bitrate = static_cast<int>(static_cast<double>(bytesTimesRate) / 1024.0 + 0.5) / 128;
    }
    record.valid = true;
    return record;
}

} // namespace ulvo::tags
