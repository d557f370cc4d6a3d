#include "metadata/tagfixtures.h"

#include "readers/audiofixtures.h"

#include "trackdata/metadata/metadatareader.h"

#include "ulvo/filefactory.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>

namespace tagfixtures
{

QString ffmpegFile(const testsupport::TempFolder& folder, const QString& name, const QStringList& arguments)
{
    const QString path = folder.file(name);
    fixtures::run(QStringLiteral("ffmpeg"),
        QStringList {
            "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5" }
            + arguments + QStringList { path });
    return path;
}

QString soxFile(const testsupport::TempFolder& folder, const QString& name, const QStringList& formatOptions)
{
    const QString path = folder.file(name);
    fixtures::run(QStringLiteral("sox"),
        QStringList { "-n", "-r", "44100", "-c", "2" } + formatOptions
            + QStringList { path, "synth", "0.5", "sine", "440" });
    return path;
}

QByteArray picture(int width, int height, const char* format, const QColor& color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

namespace
{

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(static_cast<quint32>(data.size()), chunk.data());
    const QByteArray body = QByteArray(type, 4) + data;
    chunk += body;
    QByteArray crc(4, '\0');
    qToBigEndian(
        static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), body.size())), crc.data());
    return chunk + crc;
}

} // namespace

QByteArray pngClaimingSize(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
        + pngChunk("IDAT", qCompress(QByteArray(4096, '\0')).mid(4)) + pngChunk("IEND", QByteArray());
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    return file.readAll();
}

QByteArray md5(const QString& path)
{
    return QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Md5).toHex();
}

MetaData read(const QString& path, bool& ok, unsigned int fields)
{
    static const auto factory = std::make_shared<ulvoFileFactory>(false);
    const ulvo::refptr<ulvoFile> file = factory->createFile(path.toStdString(), false);
    EXPECT_TRUE(file->open(ulvoFile::binary | ulvoFile::in)) << qPrintable(path);
    MetaData metaData;
    ok = MetaDataReader::loadMetadata(file, metaData, fields);
    return metaData;
}

MetaData read(const QString& path)
{
    bool ok = false;
    MetaData metaData = read(path, ok);
    EXPECT_TRUE(ok) << qPrintable(path);
    return metaData;
}

} // namespace tagfixtures
