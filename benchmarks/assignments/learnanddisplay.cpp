// Display pictures, MIDI learn and saving: a 128 x 64 picture in VQ26 bands
// beside its one-bit rows, and a full 320 x 240 centre-display picture as
// PNG SysEx messages beside the PNG encoding alone (aim: each within one
// interface frame, 16 ms, since the displays follow the deck at frame
// rate); the learn analysis per message in the early stages and in the
// encoder analysis over a full buffer (aim: under 0.1 ms, so learning keeps
// up with a controller sending at full rate); and writing a 2 MB document
// beside parsing it (aim: within 100 ms, so the save at stop never holds up
// quitting).
#include "assignments/AssignmentModels.h"
#include "assignments/imagepainter.h"
#include "assignments/midilearn.h"
#include "assignments/serializer.h"

#include <benchmark/benchmark.h>

#include <QBuffer>

namespace
{

using ulvoAssignments::Graphics::ImagePainter;
using ulvoAssignments::Midi::LearnResult;
using ulvoAssignments::Midi::MidiLearn;

void drawDisplay(ImagePainter& painter, int width, int height)
{
    painter.setWidth(width);
    painter.setHeight(height);
    painter.begin();
    painter.clear(Qt::black);
    painter.setColor(Qt::white);
    painter.drawText(4, height / 2, QStringLiteral("DECK A  128.00 BPM"));
    painter.drawRoundedRect(1, 1, width - 2, height - 2, 4, 4);
    painter.fillRect(4, height - 12, width / 2, 8, Qt::white);
    painter.drawTriangle(width - 20, 4, width - 4, 12, width - 20, 20, QColor(200, 80, 40));
}

void BM_Vq26Conversion(benchmark::State& state)
{
    ImagePainter painter;
    painter.setFormat(ImagePainter::VQ26_DISPLAY);
    drawDisplay(painter, 128, 64);
    for (auto _ : state)
        benchmark::DoNotOptimize(painter.imageToString(0, 0, 128, 64));
}
BENCHMARK(BM_Vq26Conversion)->Unit(benchmark::kMicrosecond);

void BM_OneBitRowsReference(benchmark::State& state)
{
    ImagePainter painter;
    drawDisplay(painter, 128, 64);
    for (auto _ : state)
        benchmark::DoNotOptimize(painter.imageToString(0, 0, 128, 64));
}
BENCHMARK(BM_OneBitRowsReference)->Unit(benchmark::kMicrosecond);

void BM_Vw38Encoding(benchmark::State& state)
{
    ImagePainter painter;
    painter.setFormat(ImagePainter::VW38_CENTER_WHEEL_DISPLAY);
    drawDisplay(painter, 320, 240);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QList<QByteArray> messages = painter.imageToVW38CenterWheelDisplay(0, 1, 2);
        if (messages.isEmpty())
            state.SkipWithError("no messages");
        bytes = 0;
        for (const QByteArray& message : messages)
            bytes += static_cast<std::size_t>(message.size());
    }
    state.counters["sysex_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Vw38Encoding)->Unit(benchmark::kMillisecond);

void BM_PngEncodingReference(benchmark::State& state)
{
    ImagePainter painter;
    drawDisplay(painter, 320, 240);
    (void)painter.imageToString(0, 0, 1, 1); // ends the painting
    for (auto _ : state) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        painter.image().save(&buffer, "PNG");
        benchmark::DoNotOptimize(png.size());
    }
}
BENCHMARK(BM_PngEncodingReference)->Unit(benchmark::kMillisecond);

// Control changes of one controller; the learner restarts before each
// analysis could end, so every message is analysed in the early stages.
void BM_LearnAnalysisPerMessage(benchmark::State& state)
{
    ulvoAssignments::initialize();
    MidiLearn learn(QStringLiteral("/Client/Assignments/Pad"), nullptr);
    int sent = 0;
    for (auto _ : state) {
        if (sent % 40 == 0) {
            state.PauseTiming();
            learn.restart();
            state.ResumeTiming();
        }
        learn.midi(ulvoMidiMessage(0xB0, 7, static_cast<std::uint8_t>(sent % 128), 0.0));
        ++sent;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LearnAnalysisPerMessage)->Unit(benchmark::kMicrosecond);

// The encoder analysis walks the whole (full) buffer at every message.
void BM_LearnEncoderAnalysisPerMessage(benchmark::State& state)
{
    ulvoAssignments::initialize();
    MidiLearn learn(QStringLiteral("/Client/Assignments/Pad"), nullptr);
    LearnResult result;
    result.isCC = 1;
    result.index = 5;
    result.stage = MidiLearn::Analyzed;
    learn.changeCurrentResult(result);
    learn.startAnalyzeEncoderType();
    for (std::size_t i = 0; i < MidiLearn::kMaxBufferedMessages; ++i)
        learn.midi(ulvoMidiMessage(0xB0, 6, 1, 0.0)); // another controller: never recognised
    int sent = 0;
    for (auto _ : state)
        learn.midi(ulvoMidiMessage(0xB0, 6, static_cast<std::uint8_t>(++sent % 2 ? 1 : 127), 0.0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LearnEncoderAnalysisPerMessage)->Unit(benchmark::kMicrosecond);

std::string largeDocument()
{
    std::string text = "import QtQuick 2.0\nItem {\n";
    for (int i = 0; text.size() < (2u << 20); ++i)
        text += "  Item {\n    objectName: \"Control " + std::to_string(i) + "\"\n    property int n: "
            + std::to_string(i) + "\n    function f(v) {\n      if (v > 1) {\n        return [v, 1]\n      }\n    }\n"
            + "    values: [1, 2, Item { a: 1 }]\n  }\n";
    return text + "}\n";
}

void BM_WriteLargeDocument(benchmark::State& state)
{
    ulvoAssignments::Serializer::Component document;
    std::string error;
    if (!ulvoAssignments::Serializer::QmlParser().parse(largeDocument(), document, error))
        state.SkipWithError("the document did not parse");
    std::size_t written = 0;
    for (auto _ : state)
        written = ulvoAssignments::Serializer::QmlWriter::write(document, true).size();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(BM_WriteLargeDocument)->Unit(benchmark::kMillisecond);

void BM_ParseLargeDocumentReference(benchmark::State& state)
{
    const std::string text = largeDocument();
    for (auto _ : state) {
        ulvoAssignments::Serializer::Component document;
        std::string error;
        if (!ulvoAssignments::Serializer::QmlParser().parse(text, document, error))
            state.SkipWithError("the document did not parse");
        benchmark::DoNotOptimize(document.children.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargeDocumentReference)->Unit(benchmark::kMillisecond);

} // namespace
