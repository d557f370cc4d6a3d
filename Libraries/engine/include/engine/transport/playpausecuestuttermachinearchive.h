#pragma once
// The transport state of a deck as text, for handing it to another deck of the
// same process (deck doubling). Fifteen tokens joined by single spaces, no
// trailing newline:
//
//   22 serialization::archive 17 0 1 0 0 1 S 0 0 1 0 P I
//
// S is the current-state id (0 to 6), P is 1 while the machine was processing
// an event, I is 1 for a machine included in another one (never here). The
// other tokens are fixed: the archive header, class and object bookkeeping,
// a one-region current-state array and the history's initial state.
//
// Reading accepts only what writing produces for a machine at rest: the exact
// header and format version, fifteen tokens, every fixed token, a state id of
// 0 to 6 and P = I = 0. Anything else is refused with a reason.

#include "engine/transport/playpausecuestuttermachine.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace PlayPauseCueStutterMachine
{

// Longer text is refused before it is looked at.
constexpr std::size_t kMaxArchiveBytes = 256;
constexpr int kArchiveFormatVersion = 17;
constexpr int kArchiveTokenCount = 15;

std::string writeArchive(StateId current, bool processing, bool included = false);
std::string writeArchive(const Machine& machine);

struct ArchiveReading {
    std::optional<StateId> state; // set when the text was accepted
    std::string error; // why it was refused, otherwise empty

    explicit operator bool() const { return state.has_value(); }
};

[[nodiscard]] ArchiveReading readArchive(std::string_view text);

} // namespace PlayPauseCueStutterMachine
