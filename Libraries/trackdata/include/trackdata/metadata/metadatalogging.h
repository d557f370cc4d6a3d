#pragma once
// The tag reader's and writer's logging categories. Both are named
// "ulvo.metadata.reader.taglib" and enabled from warnings up; the tag
// library's own diagnostics appear as their debug messages.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(log_ulvo_metadata_reader_taglib)
Q_DECLARE_LOGGING_CATEGORY(log_ulvo_metadata_writer_taglib)
