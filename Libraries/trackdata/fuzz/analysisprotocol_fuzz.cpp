// libFuzzer target: bytes arriving on an analyser connection. Every message
// is read or dropped without reading past what arrived, a header announcing
// an impossible length closes the device, and the payloads of start,
// progress and finished messages are taken apart within their size.
#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"

#include "testsupport/fuzzqtapplication.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace protocol = ulvoOfflineAnalysisProtocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    int messages = 0;
    protocol::readAvailableCommands(&device, [&](const protocol::Command& command) {
        if (command.payload.size() > protocol::kMaxPayloadLength || command.payload.size() > bytes.size())
            std::abort();
        ++messages;
        switch (command.command) {
        case protocol::kStartAnalysis:
            if (const auto request = protocol::startRequestFrom(command.payload))
                if (protocol::startAnalysisPayload(request->filePath, request->preferences).size()
                    < AnalysisPreferences::kSize)
                    std::abort();
            break;
        case protocol::kProgress:
            (void)protocol::progressFrom(command.payload);
            break;
        case protocol::kAnalysisFinished:
            (void)protocol::bpmFrom(command.payload);
            break;
        default:
            break;
        }
        return true;
    });
    if (messages * protocol::kHeaderSize > static_cast<qint64>(size))
        std::abort();
    return 0;
}
