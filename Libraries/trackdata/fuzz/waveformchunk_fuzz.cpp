// libFuzzer target: waveform chunks from the analyser and from library
// files, as overview and as high-resolution waveforms, one chunk or two. A
// chunk is taken or refused whole; what a waveform holds never passes its
// total and writes back to a chunk that reads the same.
#include "trackdata/waveform/waveformdata.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace
{

template <typename T> void feed(const QByteArray& first, const QByteArray& second)
{
    WaveformData<T> waveform;
    const QByteArray before = waveform.serialize();
    if (!waveform.appendFromByteArray(first) && waveform.serialize() != before)
        std::abort();
    waveform.appendFromByteArray(second);
    if (static_cast<qint64>(waveform.entries().size()) > waveform.total())
        std::abort();
    const QByteArray written = waveform.serialize();
    WaveformData<T> again;
    again.appendFromByteArray(written);
    if (again.serialize() != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet
        = (qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}), true);
    (void)quiet;
    if (size > (1u << 20))
        return 0;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // The first byte splits the input into two chunks.
    const int split = size > 0 ? static_cast<int>(data[0]) * static_cast<int>(size) / 256 : 0;
    const QByteArray first = input.mid(1, split);
    const QByteArray second = input.mid(1 + split);
    feed<TriBandRms>(first, second);
    feed<WaveformBlockRms>(first, second);
    return 0;
}
