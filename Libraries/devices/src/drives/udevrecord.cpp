#include "devices/drives/udevrecord.h"

#include <cctype>

namespace ulvoDrives
{

QString udevRecordProperty(const QByteArray& record, const QByteArray& key)
{
    if (key.isEmpty() || key.contains('=') || key.contains('\n'))
        return {};
    const QByteArray prefix = "E:" + key + "=";
    const QByteArray text = record.left(kMaximumUdevRecordSize);
    int start = 0;
    while (start < text.size()) {
        int end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        if (end - start >= prefix.size() && text.mid(start, prefix.size()) == prefix)
            return QString::fromUtf8(text.mid(start + prefix.size(), end - start - prefix.size()));
        start = end + 1;
    }
    return {};
}

QString decodeUdevName(const QByteArray& name)
{
    return QString::fromUtf8(decodeUdevNameBytes(name));
}

QByteArray decodeUdevNameBytes(const QByteArray& name)
{
    const QByteArray in = name.left(kMaximumUdevRecordSize);
    QByteArray out;
    out.reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x'
            && std::isxdigit(static_cast<unsigned char>(in[i + 2]))
            && std::isxdigit(static_cast<unsigned char>(in[i + 3]))) {
            out.append(static_cast<char>(in.mid(i + 2, 2).toInt(nullptr, 16)));
            i += 3;
            continue;
        }
        out.append(in[i]);
    }
    return out;
}

} // namespace ulvoDrives
