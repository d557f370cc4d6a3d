// The poly step sequencer's editor driven by outside bytes: a script of
// command records (data 119) with randomise, browse, undo and redo steps
// between them, on a small fixture pattern (polystepeditscript.h). Every
// pattern must stay valid, the selection within its 400 rectangles, and the
// part must then play what the editor left.
#include "polystepeditscript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static qkStreamInfo stream;
    if (polystepedit::runScript(stream, data, size))
        std::abort();
    return 0;
}
