#pragma once
// Tag edits of files that were in use when they were made (a deck plays the
// file, and the tag writer needs it alone): kept until the file is free. A
// later value for the same file and field replaces the kept one, so the tag
// ends with the last edit. Any thread.

#include "trackdata/metadata/metadatawriter.h"

#include <QString>
#include <QVariant>

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

class DeferredTagWrites
{
public:
    // Writes one field (a MetaData::MetaDataField) into a file's tags.
    using Writer = std::function<MetaDataWriter::Outcome(const QString& path, int field, const QVariant& value)>;
    // A kept edit whose write failed for another reason than the file in use.
    struct Failure {
        QString path;
        int field = 0;
        QVariant value;
    };

    explicit DeferredTagWrites(Writer writer);

    void keep(const QString& path, int field, const QVariant& value);
    // Writes every kept edit once; those whose file is still in use stay
    // kept. An edit kept anew while its write ran stays too. Answers the
    // failed ones (no longer kept).
    std::vector<Failure> writeKept();
    std::size_t count() const;

private:
    using Key = std::pair<QString, int>;

    const Writer m_writer;
    mutable std::mutex m_mutex;
    std::map<Key, QVariant> m_kept;
};
