#include "trackdata/metadata/metadatalogging.h"

Q_LOGGING_CATEGORY(log_ulvo_metadata_reader_taglib, "ulvo.metadata.reader.taglib", QtWarningMsg)
Q_LOGGING_CATEGORY(log_ulvo_metadata_writer_taglib, "ulvo.metadata.reader.taglib", QtWarningMsg)

namespace
{

// Shows only when debug output is already enabled for the category at start-up.
const bool s_announced = [] {
    qCDebug(log_ulvo_metadata_reader_taglib).noquote() << "init" << log_ulvo_metadata_reader_taglib().categoryName();
    qCDebug(log_ulvo_metadata_writer_taglib).noquote() << "init" << log_ulvo_metadata_writer_taglib().categoryName();
    return true;
}();

} // namespace
