#pragma once
// The direction a deck plays in.

namespace ulvoDj
{
enum class PlayDirection : int { Forward = 0, Backward = 1 };
} // namespace ulvoDj
