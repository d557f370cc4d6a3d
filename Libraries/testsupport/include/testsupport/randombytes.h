#pragma once
// Reproducible pseudo-random test data.

#include <QByteArray>

#include <random>

namespace testsupport
{

// `size` bytes from a generator seeded with `seed`: the same call gives the same bytes.
inline QByteArray randomBytes(int size, unsigned seed)
{
    std::mt19937 engine(seed);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(engine());
    return bytes;
}

} // namespace testsupport
