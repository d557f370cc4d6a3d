#include "soundengine/parts/midi/phrasefileplayer.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <cmath>

namespace
{

constexpr const char* kPhraseNames[PhraseFilePlayer::kPhrases] = { "Phrase1", "Phrase2", "Phrase3", "Phrase4",
    "Phrase5", "Phrase6", "Phrase7", "Phrase8", "Phrase9", "Phrase10", "Phrase11", "Phrase12" };
constexpr const char* kPhraseLabels[PhraseFilePlayer::kPhrases] = { "Phrase 1", "Phrase 2", "Phrase 3", "Phrase 4",
    "Phrase 5", "Phrase 6", "Phrase 7", "Phrase 8", "Phrase 9", "Phrase 10", "Phrase 11", "Phrase 12" };
constexpr const char* kNameNames[PhraseFilePlayer::kPhrases]
    = { "PhraseName1", "PhraseName2", "PhraseName3", "PhraseName4", "PhraseName5", "PhraseName6", "PhraseName7",
          "PhraseName8", "PhraseName9", "PhraseName10", "PhraseName11", "PhraseName12" };
constexpr const char* kNameLabels[PhraseFilePlayer::kPhrases]
    = { "PhraseName 1", "PhraseName 2", "PhraseName 3", "PhraseName 4", "PhraseName 5", "PhraseName 6", "PhraseName 7",
          "PhraseName 8", "PhraseName 9", "PhraseName 10", "PhraseName 11", "PhraseName 12" };

} // namespace

PhraseFilePlayer::PhraseFilePlayer(qkDSP_Parent* parent, qkStreamInfo* streamInfo, long firstFile, long firstName)
    : ZqMidiPartArp(parent, streamInfo)
    , m_firstFile(firstFile)
    , m_firstName(firstName)
{
}

PhraseFilePlayer::~PhraseFilePlayer() = default;

void PhraseFilePlayer::completeTable(qkParameterInfo* rows, long count, long firstFile, long firstName)
{
    constexpr auto entry = &qkParameterInfo::withDisplay;
    for (int p = 0; p < kPhrases; ++p) {
        rows[firstFile + p] = entry(kPhraseNames[p], kPhraseLabels[p], 0.0f, nullptr);
        rows[firstName + p] = entry(kNameNames[p], kNameLabels[p], 0.0f, nullptr);
    }
    for (long i = 0; i < count; ++i)
        rows[i].index = static_cast<std::int32_t>(i);
}

double PhraseFilePlayer::foldedBar(double beatsPerBar) noexcept
{
    if (!(beatsPerBar > 0.0) || !std::isfinite(beatsPerBar))
        return 4.0;
    for (int k = 0; k < 64 && beatsPerBar > 7.0; ++k)
        beatsPerBar *= 0.5;
    for (int k = 0; k < 64 && beatsPerBar < 2.0; ++k)
        beatsPerBar *= 2.0;
    return beatsPerBar;
}

bool PhraseFilePlayer::setData(long id, const void* data, long size)
{
    if (id >= m_firstFile && id < m_firstFile + kPhrases) {
        const int index = static_cast<int>(id - m_firstFile);
        return m_store.setFile(
            index, data, size, [&](const std::uint8_t* bytes, long length) { makePhrase(index, bytes, length); });
    }
    if (id >= m_firstName && id < m_firstName + kPhrases)
        return m_store.setName(static_cast<int>(id - m_firstName), data, size);
    return ZqMidiPartArp::setData(id, data, size);
}

const char* PhraseFilePlayer::getData(long id, long& size)
{
    if (id >= m_firstFile && id < m_firstFile + kPhrases)
        return m_store.file(static_cast<int>(id - m_firstFile), size);
    if (id >= m_firstName && id < m_firstName + kPhrases)
        return m_store.name(static_cast<int>(id - m_firstName), size);
    return qkDSP::getData(id, size);
}

void PhraseFilePlayer::takeStreamTiming(const qkStreamInfo& info) noexcept
{
    if (info.getSampleRate() > 0.0f)
        m_sampleRate = info.getSampleRate();
    if (info.getFramesPerBeat() > 0.0 && std::isfinite(info.getFramesPerBeat()))
        m_framesPerBeat = info.getFramesPerBeat();
    if (info.getBeatsPerFrame() > 0.0 && std::isfinite(info.getBeatsPerFrame()))
        m_beatsPerFrame = info.getBeatsPerFrame();
    m_foldedBar.store(static_cast<float>(foldedBar(info.getBeatsPerBar())), std::memory_order_relaxed);
}

void PhraseFilePlayer::resync(long flags, double beat)
{
    qkDSP::resync(flags, beat);
    const qkStreamInfo* info = getStreamInfo();
    if (info && info->getBeatsPerMinute() > 0.0 && info->getBeatsPerFrame() > 0.0)
        takeStreamTiming(*info);
    if (flags & 2)
        stopAll();
}

void PhraseFilePlayer::bufferCommand(int command, int argument) noexcept
{
    const unsigned char message[3]
        = { 0x70, static_cast<unsigned char>(command), static_cast<unsigned char>(argument & 0xFF) };
    (void)ZqMidiPartArp::midiMessage(message, 3);
}
