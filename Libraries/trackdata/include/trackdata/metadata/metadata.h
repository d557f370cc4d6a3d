#pragma once
// What the tags and audio properties of one audio file say: 24 texts indexed
// by MetaDataField, the resized album art (JPEG) and the Serato cues and
// loops found in the tags. A plain record owned by value; a new one has null
// texts, no art and empty Serato data. Numbers are decimal text.

#include "trackdata/serato/seratoperformancedata.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

class MetaData
{
    Q_GADGET

public:
    // The index of a text; also the field numbers the tag writer takes.
    enum MetaDataField {
        NoField = 0, // never filled
        Artist = 1,
        Title = 2,
        Album = 3,
        TrackNumber = 4,
        Bpm = 5, // as written in the tag
        Key = 6, // as written in the tag
        UnusedField = 7, // never filled
        Genre = 8,
        Length = 9, // whole seconds
        Comment = 10, // with further ID3v2 comments appended
        FileType = 11, // extension after the last dot, upper case
        Bitrate = 12, // kbit/s
        Year = 13,
        Label = 14, // publisher or organisation
        Composer = 15,
        Remixer = 16,
        FileName = 17, // last element of the path
        SampleRate = 18,
        BitsPerSample = 19, // WAV and AIFF
        Channels = 20,
        Codec = 21, // "AAC", "ALAC", "AIFFC" or the MPEG layer
        BrightwhirlId = 22, // the lighting product's track identifier
        FileBytes = 23,
    };
    Q_ENUM(MetaDataField)

    static constexpr int kFieldCount = 24;
    // A `fields` mask asking for everything (album art included).
    static constexpr unsigned int kAllFields = 0xFFFFFFFFu;

    // A length in whole seconds as the library keeps it: the nearest, halves
    // up. Taken from whole milliseconds, so that a tag's length and the
    // decoded length of the same audio give the same seconds. Negative or
    // non-finite lengths give 0.
    static int wholeSeconds(std::int64_t milliseconds)
    {
        constexpr std::int64_t kMostSeconds = 0x7FFFFFFF;
        return milliseconds <= 0 ? 0 : static_cast<int>(std::min((milliseconds + 500) / 1000, kMostSeconds));
    }
    static int wholeSecondsOf(double seconds)
    {
        // Past the int range the milliseconds are cut before they are rounded.
        constexpr double kMostMilliseconds = 0x7FFFFFFF * 1000.0;
        if (!std::isfinite(seconds) || seconds <= 0.0)
            return 0;
        return wholeSeconds(static_cast<std::int64_t>(std::llround(std::min(seconds * 1000.0, kMostMilliseconds))));
    }

    const QString& text(MetaDataField field) const { return texts[static_cast<std::size_t>(field)]; }
    void setText(MetaDataField field, const QString& value) { texts[static_cast<std::size_t>(field)] = value; }

    std::array<QString, kFieldCount> texts;
    QByteArray albumArt;
    SeratoDB::SeratoPerformanceData foreignPerformanceData;
};
