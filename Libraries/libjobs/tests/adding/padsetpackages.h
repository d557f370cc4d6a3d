#pragma once
// Set packages built for tests with Qt's own data stream, so the reader is
// checked against the format as Qt writes it.

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QString>

#include <utility>
#include <vector>

namespace libjobstest
{

inline QByteArray setPackage(qint32 magic, qint32 version, const QString& stateName, const QByteArray& state,
    const std::vector<std::pair<QString, QByteArray>>& audio = {})
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_1);
    out << magic << version << stateName << state;
    for (const auto& [name, content] : audio)
        out << name << content;
    return bytes;
}

constexpr qint32 kDrumMagic = 0x6472646B;
constexpr qint32 kClipMagic = 0x736D7374;

} // namespace libjobstest
