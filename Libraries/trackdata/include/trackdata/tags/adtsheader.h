#pragma once
// The header of one ADTS frame (raw AAC, ".aac"): the first six bytes, as
// far as the tag library's MPEG properties need them. Copies share the
// parsed record.

#include <QLoggingCategory>

#include <memory>

namespace TagLib
{
class File;
}

Q_DECLARE_LOGGING_CATEGORY(log_ulvo_taglib)

namespace ulvo::tags
{

class AdtsHeader
{
public:
    // Parses the header at `offset` of `file`.
    AdtsHeader(TagLib::File* file, long offset);
    AdtsHeader(const AdtsHeader& other) = default;
    AdtsHeader& operator=(const AdtsHeader& other) = default;
    virtual ~AdtsHeader();

    bool isValid() const { return m_record->valid; }
    // 1 for MPEG-2, 3 for MPEG-4.
    int version() const { return m_record->version; }
    bool protectionEnabled() const { return m_record->protectionEnabled; }
    // In kbit/s (1024 bit units); 0 when the frame length is not known.
    int bitrate() const { return m_record->bitrate; }
    int sampleRate() const { return m_record->sampleRate; }
    // The ADTS channel configuration, 0 to 7.
    int channelMode() const { return m_record->channelMode; }
    bool isCopyrighted() const { return m_record->copyrighted; }
    bool isOriginal() const { return m_record->original; }
    // In bytes, header included; 0 when not known.
    int frameLength() const { return m_record->frameLength; }

private:
    struct Record {
        bool valid = false;
        int version = 3;
        bool protectionEnabled = false;
        int bitrate = 0;
        int sampleRate = 0;
        int channelMode = 0;
        bool copyrighted = false;
        bool original = false;
        int frameLength = 0;
    };
    static Record parse(TagLib::File* file, long offset);

    std::shared_ptr<const Record> m_record;
};

} // namespace ulvo::tags
