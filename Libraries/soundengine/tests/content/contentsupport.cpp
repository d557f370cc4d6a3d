#include "contentsupport.h"

#include <QFile>
#include <QProcess>

#include <sndfile.h>

#include <iostream>

namespace contenttest
{

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        std::cerr << program.toStdString() << " did not end: " << process.errorString().toStdString() << std::endl;
        return false;
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    std::cerr << program.toStdString() << " " << arguments.join(' ').toStdString() << " ended "
              << (process.exitStatus() == QProcess::NormalExit ? "with code " : "by signal ") << process.exitCode()
              << ": " << process.readAllStandardError().toStdString() << std::endl;
    return false;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::vector<float> oracleFrames(const QString& path, int& channels, int& rate)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_READ, &info);
    if (!file)
        return {};
    channels = info.channels;
    rate = info.samplerate;
    std::vector<float> frames(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    frames.resize(static_cast<size_t>(got * info.channels));
    return frames;
}

} // namespace contenttest
