// libFuzzer target: the bytes as an audio file whose tags the picture bound
// plans for the tag reader and for a decoder. Every plan's pieces lie in the
// file, and its view reads to its own length, in pieces and whole.
#include "metadata/picturebounds.h"

#include "fuzzinput.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace tp = trackdata::pictures;
    const auto length = static_cast<std::int64_t>(size);
    const tp::ReadAt read = [&](std::int64_t offset, char* to, std::int64_t count) {
        if (offset < 0 || count < 0 || offset > length - count)
            return false;
        std::memcpy(to, data + offset, static_cast<std::size_t>(count));
        return true;
    };
    for (const tp::Keep keep : { tp::Keep::FirstPicture, tp::Keep::NoPicture }) {
        const tp::Plan planned = tp::plan(read, length, keep);
        for (const tp::Piece& piece : planned.pieces)
            if (piece.length <= 0
                || (piece.from >= 0 ? piece.from > length - piece.length : piece.own.size() != piece.length))
                std::abort();
    }
    const ulvo::refptr<ulvoFile> file = fuzzing::inputFile(data, size, "mp3");
    if (!file->open(ulvoFile::in | ulvoFile::binary))
        return 0;
    const ulvo::refptr<ulvoFile> view = tp::boundedView(file, tp::Keep::FirstPicture);
    std::vector<char> buffer(4096);
    std::int64_t total = 0;
    for (std::int64_t got = 0; (got = view->read(buffer.data(), 1000)) > 0;)
        total += got;
    if (total != view->length())
        std::abort();
    return 0;
}
