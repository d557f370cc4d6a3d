#pragma once
// The bounds on the files of a library from elsewhere (a drive, a network
// share), whose content another computer or a stranger made: its schema is
// checked when it is opened, every statement on it is bounded in work, and
// the values read from it in size. The computer's own libraries are the
// program's and run unbounded.

#include <chrono>
#include <cstdint>

namespace librarian
{

struct ForeignFileBounds {
    // The virtual-machine steps and processor time one step of a statement
    // may take: far above any real query on a million tracks.
    std::int64_t statementSteps = 2'000'000'000;
    std::chrono::milliseconds statementTime { 20'000 };
    // The longest text or blob SQLite reads or makes (SQLITE_LIMIT_LENGTH).
    // The largest blobs the program writes: the high-resolution waveform,
    // 630 bytes a second of audio whatever the sample rate (9 MB for a
    // four-hour mix; this bound holds fourteen hours), and album art kept as
    // it came when one side is at most 256 pixels (256 x 8192 pixels, 8 MB
    // uncompressed at 32 bits).
    int maxValueLength = 32 << 20;
    // A text longer than this (a title, path or name) marks its row as
    // damaged: the row is passed over.
    int maxTextLength = 64 << 10;
};

} // namespace librarian
