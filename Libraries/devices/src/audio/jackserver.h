#pragma once
// What RtAudio does not tell of a running JACK server: its buffer size.

namespace ulvoAudio
{

// The running server's frames per period; 0 when there is none or it cannot
// be asked (never starts a server).
unsigned jackServerBufferSize();

} // namespace ulvoAudio
