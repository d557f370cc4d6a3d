#include "devices/drives/udevrecord.h"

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

} // namespace ulvoDrives
