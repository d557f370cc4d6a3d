#pragma once
// Files the content tests make with sox and ffmpeg, and what libsndfile reads from them.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace contenttest
{

// Runs a program; true when it ran and ended with 0.
bool run(const QString& program, const QStringList& arguments);
QByteArray readAll(const QString& path);
bool writeAll(const QString& path, const QByteArray& bytes);
// Every frame of the file as floats (interleaved), through libsndfile; empty when it cannot read it.
std::vector<float> oracleFrames(const QString& path, int& channels, int& rate);

} // namespace contenttest
