#pragma once
// Reassembly of length-framed packets from a byte stream. A frame is a
// signed 32-bit big-endian payload length followed by that many bytes; the
// receiver accepts lengths from 0 to kMaxFrameLength.

#include <QByteArray>
#include <QList>

class QIODevice;

namespace ulvoNetworkExchange
{

class FrameReader
{
public:
    static constexpr qint32 kMaxFrameLength = 65534;

    enum class Result {
        kOk, // everything the device held was taken
        kNegativeLength, // a length field below 0: the stream cannot be followed any more
        kLengthTooLarge, // a length field above kMaxFrameLength: likewise
    };

    // Takes what the device holds, without waiting, and appends every packet
    // it completes to `packets`. Stops at the first bad length field (whose
    // value `badLength` then gives); the bytes behind it are left unread.
    Result readFrom(QIODevice& device, QList<QByteArray>& packets);

    qint32 badLength() const noexcept { return m_expectedLength; }
    // Whether a payload is being collected (its length field has been read).
    bool collectingPayload() const noexcept { return m_collectingPayload; }

private:
    bool m_collectingPayload = false;
    qint32 m_expectedLength = -1;
    QByteArray m_partialPacket;
};

} // namespace ulvoNetworkExchange
