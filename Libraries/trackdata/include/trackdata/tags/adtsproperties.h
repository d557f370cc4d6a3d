#pragma once
// The audio properties of a raw AAC file, from its first ADTS header (after
// a leading ID3v2 tag), as the tag library's MPEG properties give them for
// MPEG audio. The length assumes the first frame's bit rate throughout.

#include "trackdata/tags/adtsheader.h"

#include <taglib/taglib.h>

#include <taglib/audioproperties.h>
#include <taglib/mpegheader.h>

namespace ulvo::tags
{

class AdtsProperties : public TagLib::AudioProperties
{
public:
    explicit AdtsProperties(TagLib::File* file, ReadStyle style = Average);

    int length() const override { return lengthInSeconds(); }
    int lengthInSeconds() const { return m_lengthInMilliseconds / 1000; }
    int lengthInMilliseconds() const { return m_lengthInMilliseconds; }
    // In kbit/s.
    int bitrate() const override { return m_bitrate; }
    int sampleRate() const override { return m_sampleRate; }
    int channels() const override { return m_channels; }
    int version() const { return m_version; }
    int layer() const { return 0; }
    bool protectionEnabled() const { return m_protectionEnabled; }
    TagLib::MPEG::Header::ChannelMode channelMode() const { return m_channelMode; }
    bool isCopyrighted() const { return m_copyrighted; }
    bool isOriginal() const { return m_original; }

private:
    int m_lengthInMilliseconds = 0;
    int m_bitrate = 0;
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_version = 3;
    bool m_protectionEnabled = false;
    TagLib::MPEG::Header::ChannelMode m_channelMode = TagLib::MPEG::Header::JointStereo;
    bool m_copyrighted = false;
    bool m_original = false;
};

} // namespace ulvo::tags
