#pragma once
// Click tracks damaged so that their readers end in each of the ways a read
// can end: whole (a damaged frame passed over as silence), cut (the file
// simply ends early) or failed part-way (the decoder refuses the data from a
// point on), one file of each reader that can end that way.

#include <QString>

#include <cstdint>
#include <vector>

namespace damagedaudio
{

enum class Ending { Whole, Cut, Failed };

struct File {
    QString name;
    QString path;
    Ending ending;
    QString undamaged; // the same audio in the same format, whole
};

// 120 BPM at 44100 Hz.
constexpr double kTempo = 120.0;
constexpr std::int64_t kFrames = 12 * 44100;

// The files, made in `folder` (by sox and ffmpeg), the undamaged click
// track first.
std::vector<File> make(const QString& folder);

} // namespace damagedaudio
