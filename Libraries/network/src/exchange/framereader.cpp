#include "network/exchange/framereader.h"

#include "network/networklogging.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace ulvoNetworkExchange
{

FrameReader::Result FrameReader::readFrom(QIODevice& device, QList<QByteArray>& packets)
{
    while (device.bytesAvailable() > 0) {
        if (!m_collectingPayload) {
            if (device.bytesAvailable() < 4)
                break;
            char field[4];
            if (device.read(field, 4) != 4) {
                // Cannot happen with four bytes available; stop rather than spin.
                qCCritical(log_network_service_packetstream) << "Failed reading packet size. Skipping.";
                break;
            }
            m_expectedLength = qFromBigEndian<qint32>(field);
            if (m_expectedLength < 0)
                return Result::kNegativeLength;
            if (m_expectedLength > kMaxFrameLength)
                return Result::kLengthTooLarge;
            m_partialPacket = QByteArray();
            if (m_expectedLength == 0) {
                packets.append(QByteArray());
                continue;
            }
            m_partialPacket.reserve(m_expectedLength);
            m_collectingPayload = true;
        }

        const int collected = m_partialPacket.size();
        const qint64 wanted = std::min<qint64>(m_expectedLength - collected, device.bytesAvailable());
        m_partialPacket.resize(collected + int(wanted));
        const qint64 got = device.read(m_partialPacket.data() + collected, wanted);
        m_partialPacket.resize(collected + int(std::max<qint64>(got, 0)));
        if (got <= 0)
            break;
        if (m_partialPacket.size() == m_expectedLength) {
            packets.append(std::move(m_partialPacket));
            m_partialPacket = QByteArray();
            m_collectingPayload = false;
        }
    }
    return Result::kOk;
}

} // namespace ulvoNetworkExchange
