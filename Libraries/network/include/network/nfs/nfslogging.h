#pragma once
// The file service's logging categories, each with warnings and above
// enabled by default:
//   log_ulvo_nfs                    "ulvo.network.filetransfer": the service, peers, mounts, files
//   log_ulvo_nfs_directory_root     "ulvo.network.directory.root": the root directory
//   log_ulvo_nfs_directory_remote   "ulvo.network.directory.remote": peers' directories
//   log_ulvo_nfs_detailed           "detailed.ulvo.network.filetransfer": every message and listing
//   log_ulvo_nfs_processing_thread  "ulvo.network.filetransfer.processingthread"
//   log_ulvo_nfs_remote_file        "ulvo.network.filetransfer.remote.file": peers' files
//   log_ulvo_nfs_qt_fileengine      "ulvo.network.filetransfer.qtfileengine": net: paths in Qt's file classes

#include "ulvo/logging.h"

Q_DECLARE_LOGGING_CATEGORY(log_ulvo_nfs)
Q_DECLARE_LOGGING_CATEGORY(log_ulvo_nfs_directory_root)
Q_DECLARE_LOGGING_CATEGORY(log_ulvo_nfs_directory_remote)
Q_DECLARE_LOGGING_CATEGORY(log_ulvo_nfs_detailed)
Q_DECLARE_LOGGING_CATEGORY(log_ulvo_nfs_processing_thread)
Q_DECLARE_LOGGING_CATEGORY(log_ulvo_nfs_remote_file)
Q_DECLARE_LOGGING_CATEGORY(log_ulvo_nfs_qt_fileengine)

namespace ulvo
{
// Creates the seven categories and logs "init <name>" to each whose debug
// output is enabled. Runs once when the program is loaded.
void announceNfsLoggingCategories();
} // namespace ulvo
