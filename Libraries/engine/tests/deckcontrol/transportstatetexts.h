#pragma once
// The transport's serialised state texts the deck tests put a transport in
// (`PlayCueControl::deserializeStateMachine`): playing, and paused.

namespace deckcontroltest
{

constexpr const char* kTransportPlayingText = "22 serialization::archive 17 0 1 0 0 1 4 0 0 1 0 0 0";
constexpr const char* kTransportPausedText = "22 serialization::archive 17 0 1 0 0 1 2 0 0 1 0 0 0";

} // namespace deckcontroltest
