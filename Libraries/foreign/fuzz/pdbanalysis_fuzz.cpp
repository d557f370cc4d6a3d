// libFuzzer target: a track's analysis file (".DAT" or ".EXT") as anyone
// may write it, read from a memory file, and its cues merged. Nothing may
// crash or hang; a comment never runs past its file.
#include "foreign/formats/pdbreader.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    std::vector<PDBCue> basic;
    std::vector<PDBCue> extended;
    static_cast<void>(PDBReader::readAnalysis(buffer, basic, extended));
    for (const PDBCue& cue : extended)
        if (cue.comment.size() * 2 > static_cast<int>(size))
            __builtin_trap();
    std::vector<PDBCue> merged;
    PDBReader::mergeCues(basic, extended, merged);
    if (merged.size() > basic.size())
        __builtin_trap();
    return 0;
}
