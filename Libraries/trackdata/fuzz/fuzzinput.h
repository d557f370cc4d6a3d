#pragma once
// The fuzzer's bytes as a file on disk, read through the program's file
// objects like any audio file.

#include "ulvo/filefactory.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace fuzzing
{

// Writes `data` to this process's input file ending in `extension` and
// returns a new, closed file object for it.
inline ulvo::refptr<ulvoFile> inputFile(const std::uint8_t* data, std::size_t size, const char* extension)
{
    static const std::shared_ptr<ulvoFileFactory> factory = std::make_shared<ulvoFileFactory>(false);
    // The readers' warnings about bad data would only slow the fuzzer down.
    static const bool quiet
        = (qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}), true);
    (void)quiet;
    const char* folder = std::getenv("TMPDIR");
    const std::string path
        = std::string(folder ? folder : "/tmp") + "/ulvo-fuzz-" + std::to_string(::getpid()) + "." + extension;
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    return factory->createFile(path, false);
}

} // namespace fuzzing
