#include "metadata/filesnapshot.h"

#include "trackdata/metadata/metadatalogging.h"

#include "ulvo/cachedfile.h"

#include <QByteArray>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace trackdata
{

namespace
{

constexpr std::int64_t kBlockSize = std::int64_t(1) << 20;

} // namespace

std::unique_ptr<FileSnapshot> FileSnapshot::take(ulvoFile& file)
{
    std::unique_ptr<FileSnapshot> snapshot(new FileSnapshot());
    try {
        const std::string path = ulvoFileCachingUtils::getTempFilename(file.fileName());
        snapshot->m_copy.setFileName(QString::fromStdString(path));
        const bool opened = snapshot->m_copy.open(QIODevice::ReadWrite);
        std::remove(path.c_str());
        if (!opened)
            throw std::runtime_error(snapshot->m_copy.errorString().toStdString());
    } catch (const std::exception& error) {
        qCWarning(log_ulvo_metadata_writer_taglib)
            << "No copy of" << QString::fromStdString(file.fileName()) << "before writing tags:" << error.what();
        return nullptr;
    }

    snapshot->m_length = file.length();
    QByteArray block(static_cast<int>(kBlockSize), Qt::Uninitialized);
    for (std::int64_t offset = 0; offset < snapshot->m_length; offset += kBlockSize) {
        const std::int64_t wanted = std::min(kBlockSize, snapshot->m_length - offset);
        if (file.readAt(block.data(), wanted, offset) != wanted
            || snapshot->m_copy.write(block.constData(), wanted) != wanted) {
            qCWarning(log_ulvo_metadata_writer_taglib)
                << "No copy of" << QString::fromStdString(file.fileName()) << "before writing tags";
            return nullptr;
        }
    }
    return snapshot;
}

bool FileSnapshot::restore(ulvoFile& file)
{
    QByteArray block(static_cast<int>(kBlockSize), Qt::Uninitialized);
    bool restored = m_copy.seek(0);
    for (std::int64_t offset = 0; restored && offset < m_length; offset += kBlockSize) {
        const std::int64_t wanted = std::min(kBlockSize, m_length - offset);
        restored
            = m_copy.read(block.data(), wanted) == wanted && file.writeAt(block.constData(), wanted, offset) == wanted;
    }
    restored = restored && file.truncate(m_length) && file.flush() == 0;
    if (!restored)
        qCWarning(log_ulvo_metadata_writer_taglib)
            << "Could not undo a failed tag write of" << QString::fromStdString(file.fileName());
    return restored;
}

} // namespace trackdata
