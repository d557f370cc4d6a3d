#include "network/nfs/nfslogging.h"

Q_LOGGING_CATEGORY(log_ulvo_nfs, "ulvo.network.filetransfer", QtWarningMsg)
Q_LOGGING_CATEGORY(log_ulvo_nfs_directory_root, "ulvo.network.directory.root", QtWarningMsg)
Q_LOGGING_CATEGORY(log_ulvo_nfs_directory_remote, "ulvo.network.directory.remote", QtWarningMsg)
Q_LOGGING_CATEGORY(log_ulvo_nfs_detailed, "detailed.ulvo.network.filetransfer", QtWarningMsg)
Q_LOGGING_CATEGORY(log_ulvo_nfs_processing_thread, "ulvo.network.filetransfer.processingthread", QtWarningMsg)
Q_LOGGING_CATEGORY(log_ulvo_nfs_remote_file, "ulvo.network.filetransfer.remote.file", QtWarningMsg)
Q_LOGGING_CATEGORY(log_ulvo_nfs_qt_fileengine, "ulvo.network.filetransfer.qtfileengine", QtWarningMsg)

namespace ulvo
{

void announceNfsLoggingCategories()
{
    using Accessor = const QLoggingCategory& (*)();
    static const Accessor accessors[] = {
        &log_ulvo_nfs,
        &log_ulvo_nfs_directory_root,
        &log_ulvo_nfs_directory_remote,
        &log_ulvo_nfs_detailed,
        &log_ulvo_nfs_processing_thread,
        &log_ulvo_nfs_remote_file,
        &log_ulvo_nfs_qt_fileengine,
    };
    for (Accessor accessor : accessors) {
        const QLoggingCategory& category = accessor();
        if (category.isDebugEnabled())
            qCDebug(accessor) << "init" << category.categoryName();
    }
}

namespace
{
const bool s_nfsCategoriesAnnounced = (announceNfsLoggingCategories(), true);
} // namespace

} // namespace ulvo
