#pragma once
// Bytes to standard output for the developer tools that write blobs there.

#include <QByteArray>

#include <cstdio>

namespace tools
{

// False when not everything could be written.
inline bool writeStandardOutput(const QByteArray& bytes)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    return std::fwrite(bytes.constData(), 1, size, stdout) == size && std::fflush(stdout) == 0;
}

} // namespace tools
