#pragma once
// Audio files with tags for the tag reader and writer tests: made by ffmpeg
// and sox in the test's own folder, extra frames and items added with the tag
// library where the encoders cannot write them.

#include "trackdata/metadata/metadata.h"

#include "testsupport/tempfolder.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

namespace tagfixtures
{

// Half a second of a tone, encoded by ffmpeg into `name` with the output
// arguments given (format options, metadata); returns the path.
QString ffmpegFile(const testsupport::TempFolder& folder, const QString& name, const QStringList& arguments = {});
// The same tone made by sox, its format from the name's extension.
QString soxFile(const testsupport::TempFolder& folder, const QString& name, const QStringList& formatOptions = {});

// A picture of one colour, encoded as "PNG" or "JPG".
QByteArray picture(int width, int height, const char* format, const QColor& color = Qt::darkCyan);
// A well-formed PNG header announcing width x height, with hardly any pixel data.
QByteArray pngClaimingSize(quint32 width, quint32 height);

QByteArray md5(const QString& path);
QByteArray fileBytes(const QString& path);

// loadMetadata on the file opened for reading; `ok` gets the result.
MetaData read(const QString& path, bool& ok, unsigned int fields = MetaData::kAllFields);
MetaData read(const QString& path);

} // namespace tagfixtures
