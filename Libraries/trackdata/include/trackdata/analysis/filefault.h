#pragma once
// The reasons an analysis fails that lie in the file itself: no reader opens
// it (not audio, unreadable, not a regular file), it is too short to hold a
// beat, too little of it decodes (cut off), or its decoder refuses the data
// part-way. The same file fails the same way every time. The analyser
// reports them in its error text; the program reads them back from that text
// to tell them from failures that may pass (a read of the file that failed
// part-way, readFailedText).

#include <QString>

#include <optional>

enum class FileFault {
    NoReader,
    TooShort,
    TooLittleDecoded,
    Undecodable,
};

// The analyser's error text for the fault of the file at `path`, with
// `detail` (the reader's reason) after it when there is one.
QString fileFaultText(FileFault fault, const QString& path, const QString& detail = QString());
// The error text of a read of the file at `path` that failed part-way for
// `detail` (an I/O error): no fault of the file's, it may pass.
QString readFailedText(const QString& path, const QString& detail);
// The fault an analyser's error text names; none for any other text.
std::optional<FileFault> fileFaultOf(const QString& errorText);
