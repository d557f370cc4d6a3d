#include "trackdata/tags/adtsproperties.h"

#include <taglib/tfile.h>

#include <algorithm>
#include <climits>

namespace ulvo::tags
{

namespace
{

// Where the first ADTS frame starts: after an ID3v2 tag at the start of
// the file (the tag library writes one there), else at 0.
long firstFrameOffset(TagLib::File* file)
{
    file->seek(0);
    const TagLib::ByteVector header = file->readBlock(10);
    if (header.size() < 10 || !header.startsWith("ID3"))
        return 0;
    long size = 0;
    for (unsigned int i = 6; i < 10; ++i)
        size = (size << 7) | (static_cast<unsigned char>(header[i]) & 0x7f);
    const bool footer = static_cast<unsigned char>(header[5]) & 0x10;
    return 10 + size + (footer ? 10 : 0);
}

} // namespace

AdtsProperties::AdtsProperties(TagLib::File* file, ReadStyle style)
    : TagLib::AudioProperties(style)
{
    const long offset = firstFrameOffset(file);
    const AdtsHeader header(file, offset);
    if (header.bitrate() > 0) {
        m_bitrate = header.bitrate();
        const long long bits = std::max<long long>(static_cast<long long>(file->length()) - offset, 0) * 8;
        m_lengthInMilliseconds = static_cast<int>(std::min<long long>(bits / m_bitrate, INT_MAX));
    }
    m_sampleRate = header.sampleRate();
    m_channels = header.channelMode() == 7 ? 8 : header.channelMode();
    m_version = header.version();
    m_protectionEnabled = header.protectionEnabled();
    m_channelMode = header.channelMode() == 1 ? TagLib::MPEG::Header::SingleChannel : TagLib::MPEG::Header::JointStereo;
    m_copyrighted = header.isCopyrighted();
    m_original = header.isOriginal();
}

} // namespace ulvo::tags
