#include "soundengine/parts/midi/testarp.h"

#include "soundengine/framework/zqslicenoteon.h"

#include <algorithm>
#include <cstring>

TestArp::TestArp(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPart(parent, streamInfo)
{
}

TestArp::~TestArp() = default;

void TestArp::reset(qkStreamInfo* streamInfo)
{
    qkDSP::reset(streamInfo);
}

long TestArp::midi(const unsigned char* message)
{
    if (message)
        (void)midiMessage(message, message[0] == 0x60 ? ZqSliceNoteOn::kBytes : recordLength(message[0]));
    return 1;
}

bool TestArp::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length < 2)
        return forward(message, length);
    const int kind = message[0] & 0xF0;
    if (kind != 0x10 && kind != 0x80 && kind != 0x90)
        return forward(message, length);
    unsigned char copy[kMessageBytes] = {};
    const int n = std::min(length, static_cast<int>(kMessageBytes));
    std::memcpy(copy, message, static_cast<std::size_t>(n));
    copy[1] = static_cast<unsigned char>(127 - (copy[1] & 0x7F));
    return forward(copy, n);
}
