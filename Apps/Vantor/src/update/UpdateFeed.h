#pragma once
// The update feed: an XML document whose document element holds one
// "application" element per product (attribute "id"), each with a "newest"
// element listing "version" elements (attributes "platform" and "number"),
// each with an optional "page" element (attribute "url") naming the release's
// web page.
//
// The reader streams the document once: it keeps nothing but the entry it
// looks for, refuses documents larger than kMaxBytes, nested deeper than
// kMaxDepth or carrying a document type declaration (entities), and reports
// every refusal and XML error as a read error.

#include <QByteArray>
#include <QString>

#include <optional>

namespace UpdateFeed
{

constexpr int kMaxBytes = 1024 * 1024;
constexpr int kMaxDepth = 32;

struct Release {
    QString number;
    // The "url" of the release's "page" element; none without a "page".
    std::optional<QString> page;
};

struct ReadError {
    QString message;
    qint64 line = 0;
    qint64 column = 0;
};

struct Result {
    // A well-formed document within the bounds.
    bool readable = false;
    std::optional<ReadError> error; // set when not readable
    // The feed names the application and lists its newest releases.
    bool usable = false;
    // The first release for the platform (only when usable).
    std::optional<Release> release;
};

// Element and attribute names match exactly (case-sensitive). The first
// "application" child of the document element starts a walk over its
// following sibling elements; an element of another name ends it unusable,
// an "application" of another id is passed over. In the chosen application
// the first "newest" child and in it the first "version" child must exist;
// from there the walk goes over sibling "version" elements to the first whose
// "platform" equals `platform`.
Result read(const QByteArray& xml, const QString& applicationId, const QString& platform);

} // namespace UpdateFeed
