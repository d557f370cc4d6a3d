#pragma once
// The reasons an analysis fails that lie in the file itself: no reader opens
// it (not audio, unreadable, not a regular file), it is too short to hold a
// beat, or too little of it decodes (cut off). The same file fails the same
// way every time. The analyser reports them in its error text; the program
// reads them back from that text to tell them from failures that may pass.

#include <QString>

#include <optional>

enum class FileFault {
    NoReader,
    TooShort,
    TooLittleDecoded,
};

// The analyser's error text for the fault of the file at `path`.
QString fileFaultText(FileFault fault, const QString& path);
// The fault an analyser's error text names; none for any other text.
std::optional<FileFault> fileFaultOf(const QString& errorText);
