#pragma once
// devicetool's two outputs: the result on standard output (flushed at once,
// so a test reading it line by line sees each line as it is written) and
// status and errors on standard error.

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace devicetool
{

inline void printOut(const QByteArray& text)
{
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fflush(stdout);
}

inline void printError(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
}

} // namespace devicetool
