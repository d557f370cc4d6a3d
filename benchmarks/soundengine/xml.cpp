// The engine XML reading a patch-sized document (200 parts) beside a bare
// QXmlStreamReader pass over the same text: patches and sets are read while
// the DJ waits for a pad deck to load. Aim: within 1.5× the bare pass.
#include "soundengine/framework/zqxml.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

#include <string>

namespace
{

// A patch of 200 parts, each with its attributes, parameters and a data block.
const std::string& patchText()
{
    static const std::string text = [] {
        ZqXML root("ZqPatch", nullptr, false);
        root.appendString(ZqXML::kAttribute | ZqXML::kAsLastChild, "Version", "1.0");
        root.appendString(ZqXML::kAttribute | ZqXML::kAsLastChild, "Name", "Bench & Patch");
        for (int p = 0; p < 200; ++p) {
            ZqXML* part = root.appendString(ZqXML::kAsLastChild, "ZqPart", nullptr);
            part->append(ZqXML::kAttribute | ZqXML::kAsLastChild, "Type", "%s", p % 2 ? "Sampler" : "Filter");
            part->append(ZqXML::kAttribute | ZqXML::kAsLastChild, "Name", "Part %d", p);
            part->append(ZqXML::kAttribute | ZqXML::kAsLastChild, "Index", "%d", p);
            for (int i = 0; i < 8; ++i) {
                ZqXML* param = part->appendString(ZqXML::kAsLastChild, "Param", nullptr);
                param->append(ZqXML::kAttribute | ZqXML::kAsLastChild, "Name", "P%d", i);
                param->append(ZqXML::kAttribute | ZqXML::kAsLastChild, "Value", "%.6f", (p * 8 + i) / 1600.0);
            }
            part->appendString(ZqXML::kAsLastChild, "Data", "0A1B2C3D4E5F60718293A4B5C6D7E8F9");
        }
        int length = 0;
        const std::unique_ptr<char[]> written = root.writeData(length, nullptr, "UTF-8", false);
        return std::string(written.get(), static_cast<size_t>(length));
    }();
    return text;
}

void BM_ZqXMLReadPatch(benchmark::State& state)
{
    const std::string& text = patchText();
    for (auto _ : state) {
        std::unique_ptr<ZqXML> root = ZqXML::readData(text.c_str(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ZqXMLReadPatch);

// The reference: one QXmlStreamReader pass that tokenises every element
// with its attributes and text and builds nothing.
void BM_QXmlStreamReaderPassPatch(benchmark::State& state)
{
    const std::string& text = patchText();
    const QByteArray bytes = QByteArray::fromRawData(text.data(), static_cast<int>(text.size()));
    for (auto _ : state) {
        QXmlStreamReader reader(bytes);
        int elements = 0;
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement) {
                benchmark::DoNotOptimize(reader.attributes().size());
                ++elements;
            }
        }
        benchmark::DoNotOptimize(elements);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_QXmlStreamReaderPassPatch);

} // namespace
