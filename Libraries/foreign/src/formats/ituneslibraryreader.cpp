#include "foreign/formats/ituneslibraryreader.h"

#include "foreign/formats/filelocation.h"

#include <QDateTime>
#include <QIODevice>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <algorithm>
#include <utility>

namespace foreign::itunes
{

const std::vector<int> LibraryReader::kSupportedDistinguishedKinds { 4 };

namespace
{

constexpr int kEntityExpansionLimit = 1024;
const QString kRatingUnexpected = QStringLiteral("Rating provided by iTunes Library is unexpected");

// The digits of text[from, from + count) as a number; -1 when one is not a digit.
int digits(const QString& text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// "yyyy-MM-ddThh:mm:ssZ" as seconds since 1970 in UTC (read by hand: the
// format parser costs more than the rest of an entry).
std::optional<std::int64_t> utcSeconds(const QString& text)
{
    if (text.size() != 20 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-')
        || text.at(10) != QLatin1Char('T') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':')
        || text.at(19) != QLatin1Char('Z'))
        return std::nullopt;
    const QDate date(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
    const QTime time(digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
}

} // namespace

// One walk over one document. Every member function returns false once the
// read has failed or was stopped; the reason is then in `failure`.
class LibraryReader::Pass
{
public:
    Pass(QXmlStreamReader& reader, LibraryVisitor& visitor, const ReaderLimits& limits)
        : m_reader(reader)
        , m_visitor(visitor)
        , m_limits(limits)
    {
    }

    bool document();

    bool stopped = false;
    QString failure;

private:
    bool fail(const QString& text)
    {
        if (failure.isEmpty())
            failure = QStringLiteral("line %1: %2")
                          .arg(m_reader.lineNumber())
                          .arg(m_reader.hasError() ? m_reader.errorString() : text);
        return false;
    }
    // After a child loop ended: false when it ended by an error.
    bool closed() { return m_reader.hasError() ? fail(QString()) : true; }
    bool stop()
    {
        stopped = true;
        return false;
    }

    bool prolog();
    bool tracks();
    bool trackEntry(TrackEntry& entry);
    bool playlists();
    bool playlistEntry(PlaylistEntry& entry);
    bool playlistItems(PlaylistEntry& entry);

    // The next child element of the current one: true with the reader on its
    // start, false at the current element's end (or an error).
    bool nextChild() { return m_reader.readNextStartElement(); }
    // The text of the current element up to its end; `tooLong` when it was
    // cut at the value limit. A child element or an unresolved entity fails.
    bool text(QString& out, bool& tooLong);
    // Skips the current element whole, within the depth bound.
    bool skip();
    // A key's text followed by the start of its value element.
    bool keyAndValue(QString& key, bool& tooLong);
    bool is(const char* name) const { return m_reader.name() == QLatin1String(name); }
    // The current value must be `name`; else the read fails naming the key.
    bool expect(const QString& key, const char* name)
    {
        return is(name) ? true
                        : fail(QStringLiteral("the value of \"%1\" is a %2, not a %3")
                                   .arg(key, m_reader.name().toString(), QLatin1String(name)));
    }
    bool stringValue(const QString& key, std::optional<QString>& out);
    bool integerText(const QString& key, QString& out);

    QXmlStreamReader& m_reader;
    LibraryVisitor& m_visitor;
    const ReaderLimits& m_limits;
};

bool LibraryReader::Pass::text(QString& out, bool& tooLong)
{
    out.clear();
    tooLong = false;
    while (!m_reader.atEnd()) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::Characters:
            if (out.size() + m_reader.text().size() > m_limits.maxValueLength)
                tooLong = true;
            else
                out.append(m_reader.text());
            break;
        case QXmlStreamReader::EndElement:
            return true;
        case QXmlStreamReader::StartElement:
            return fail(QStringLiteral("an element inside a value"));
        case QXmlStreamReader::EntityReference:
            return fail(QStringLiteral("an entity that is not expanded"));
        case QXmlStreamReader::Invalid:
            return fail(QString());
        default:
            break;
        }
    }
    return fail(QStringLiteral("the file ends inside a value"));
}

bool LibraryReader::Pass::skip()
{
    int depth = 1;
    while (depth > 0 && !m_reader.atEnd()) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > m_limits.maxDepth)
                return fail(QStringLiteral("elements nested deeper than %1").arg(m_limits.maxDepth));
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Invalid:
            return fail(QString());
        default:
            break;
        }
    }
    return depth == 0 ? true : fail(QStringLiteral("the file ends inside an element"));
}

bool LibraryReader::Pass::keyAndValue(QString& key, bool& tooLong)
{
    if (!is("key"))
        return fail(QStringLiteral("a %1 where a key was expected").arg(m_reader.name().toString()));
    if (!text(key, tooLong))
        return false;
    if (!nextChild())
        return m_reader.hasError() ? fail(QString()) : fail(QStringLiteral("the key \"%1\" has no value").arg(key));
    if (tooLong) {
        m_visitor.warning(QStringLiteral("A key longer than %1 characters was left out").arg(m_limits.maxValueLength));
        return skip();
    }
    return true;
}

bool LibraryReader::Pass::stringValue(const QString& key, std::optional<QString>& out)
{
    if (!expect(key, "string"))
        return false;
    QString value;
    bool tooLong = false;
    if (!text(value, tooLong))
        return false;
    if (tooLong)
        m_visitor.warning(QStringLiteral("The value of \"%1\" is longer than %2 characters and was left out")
                              .arg(key)
                              .arg(m_limits.maxValueLength));
    else
        out = std::move(value);
    return true;
}

bool LibraryReader::Pass::integerText(const QString& key, QString& out)
{
    bool tooLong = false;
    if (!expect(key, "integer") || !text(out, tooLong))
        return false;
    if (tooLong)
        out.clear();
    return true;
}

bool LibraryReader::Pass::document()
{
    if (!prolog())
        return false;
    if (!nextChild())
        return m_reader.hasError() ? fail(QString()) : fail(QStringLiteral("the property list is empty"));
    if (!is("dict"))
        return fail(QStringLiteral("the property list holds a %1, not a dict").arg(m_reader.name().toString()));
    bool tracksSeen = false;
    while (nextChild()) {
        QString key;
        bool tooLong = false;
        if (!keyAndValue(key, tooLong))
            return false;
        if (tooLong)
            continue;
        if (key == QLatin1String("Tracks")) {
            if (!is("dict"))
                return fail(QStringLiteral("\"Tracks\" is a %1, not a dict").arg(m_reader.name().toString()));
            tracksSeen = true;
            m_visitor.tracksBegin();
            if (!tracks())
                return false;
            m_visitor.tracksEnd();
        } else if (key == QLatin1String("Playlists")) {
            if (!is("array"))
                return fail(QStringLiteral("\"Playlists\" is a %1, not an array").arg(m_reader.name().toString()));
            m_visitor.playlistsBegin();
            if (!playlists())
                return false;
            m_visitor.playlistsEnd();
        } else if (!skip()) {
            return false;
        }
    }
    if (!closed())
        return false;
    // A library without its track list is not one: its playlists would name no track.
    if (!tracksSeen)
        return fail(QStringLiteral("the library holds no \"Tracks\""));
    // The rest of the document must be well-formed too.
    while (!m_reader.atEnd())
        if (m_reader.readNext() == QXmlStreamReader::Invalid)
            return fail(QString());
    return true;
}

bool LibraryReader::Pass::prolog()
{
    while (!m_reader.atEnd()) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartDocument: {
            const QString encoding = m_reader.documentEncoding().toString();
            if (!encoding.isEmpty() && encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                return fail(QStringLiteral("the file is in %1, not UTF-8").arg(encoding));
            break;
        }
        case QXmlStreamReader::DTD:
            if (!m_reader.entityDeclarations().isEmpty())
                return fail(QStringLiteral("the document type declares entities"));
            break;
        case QXmlStreamReader::StartElement:
            if (!is("plist"))
                return fail(QStringLiteral("the root element is %1, not plist").arg(m_reader.name().toString()));
            return true;
        case QXmlStreamReader::EntityReference:
            return fail(QStringLiteral("an entity that is not expanded"));
        case QXmlStreamReader::Invalid:
            return fail(QString());
        default:
            break;
        }
    }
    return fail(QStringLiteral("the file holds no element"));
}

bool LibraryReader::Pass::tracks()
{
    while (nextChild()) {
        if (m_visitor.shouldStop())
            return stop();
        if (!is("key"))
            return fail(QStringLiteral("a %1 where a track's key was expected").arg(m_reader.name().toString()));
        QString id;
        bool tooLong = false;
        if (!text(id, tooLong))
            return false;
        if (!nextChild())
            return m_reader.hasError() ? fail(QString()) : fail(QStringLiteral("the track %1 has no dict").arg(id));
        if (!is("dict"))
            return fail(QStringLiteral("the track %1 is a %2, not a dict").arg(id, m_reader.name().toString()));
        TrackEntry entry;
        if (!trackEntry(entry))
            return false;
        m_visitor.track(std::move(entry));
    }
    return closed();
}

bool LibraryReader::Pass::trackEntry(TrackEntry& entry)
{
    bool ratingComputed = false;
    while (nextChild()) {
        QString key;
        bool tooLong = false;
        if (!keyAndValue(key, tooLong))
            return false;
        if (tooLong)
            continue;
        QString value;
        bool ok = false;
        if (key == QLatin1String("Track ID")) {
            if (!integerText(key, value))
                return false;
            entry.trackId = value.toULongLong(&ok);
            if (!ok)
                entry.trackId = 0;
        } else if (key == QLatin1String("Name")) {
            if (!stringValue(key, entry.name))
                return false;
        } else if (key == QLatin1String("Artist")) {
            if (!stringValue(key, entry.artist))
                return false;
        } else if (key == QLatin1String("Album")) {
            if (!stringValue(key, entry.album))
                return false;
        } else if (key == QLatin1String("Genre")) {
            if (!stringValue(key, entry.genre))
                return false;
        } else if (key == QLatin1String("Total Time") || key == QLatin1String("Track Number")
            || key == QLatin1String("Year")) {
            if (!integerText(key, value))
                return false;
            const int number = value.toInt(&ok);
            if (ok)
                (key == QLatin1String("Total Time")    ? entry.totalTimeMilliseconds
                        : key == QLatin1String("Year") ? entry.year
                                                       : entry.trackNumber)
                    = number;
        } else if (key == QLatin1String("Location")) {
            std::optional<QString> location;
            if (!stringValue(key, location))
                return false;
            if (location) {
                // A track without a path of this computer is passed over.
                QString refusal;
                entry.location = foreign::localPathOfLocation(*location, &refusal);
                if (!refusal.isEmpty())
                    m_visitor.warning(QStringLiteral("A track's Location %1").arg(refusal));
            }
        } else if (key == QLatin1String("Rating")) {
            if (!integerText(key, value))
                return false;
            const int rating = value.toInt(&ok);
            if (ratingComputed || !ok)
                continue;
            if (rating >= 0 && rating <= 100)
                entry.rating = rating;
            else
                m_visitor.warning(kRatingUnexpected);
        } else if (key == QLatin1String("Rating Computed")) {
            if (!is("true") && !is("false"))
                return expect(key, "true");
            if (is("true")) {
                entry.rating = 0;
                ratingComputed = true;
            }
            if (!skip())
                return false;
        } else if (key == QLatin1String("Date Added")) {
            if (!expect(key, "date") || !text(value, tooLong))
                return false;
            const std::optional<std::int64_t> seconds = tooLong ? std::nullopt : utcSeconds(value);
            if (!seconds)
                return fail(QStringLiteral("\"Date Added\" is not a date: %1").arg(value.left(64)));
            entry.dateAdded = seconds;
        } else if (!skip()) {
            return false;
        }
    }
    return closed();
}

bool LibraryReader::Pass::playlists()
{
    while (nextChild()) {
        if (m_visitor.shouldStop())
            return stop();
        if (!is("dict"))
            return fail(QStringLiteral("a playlist is a %1, not a dict").arg(m_reader.name().toString()));
        PlaylistEntry entry;
        if (!playlistEntry(entry))
            return false;
        m_visitor.playlist(std::move(entry));
    }
    return closed();
}

bool LibraryReader::Pass::playlistEntry(PlaylistEntry& entry)
{
    while (nextChild()) {
        QString key;
        bool tooLong = false;
        if (!keyAndValue(key, tooLong))
            return false;
        if (tooLong)
            continue;
        std::optional<QString> text;
        if (key == QLatin1String("Name") || key == QLatin1String("Playlist Persistent ID")
            || key == QLatin1String("Parent Persistent ID")) {
            if (!stringValue(key, text))
                return false;
            (key == QLatin1String("Name")                          ? entry.name
                    : key == QLatin1String("Parent Persistent ID") ? entry.parentPersistentId
                                                                   : entry.persistentId)
                = text.value_or(QString());
        } else if (key == QLatin1String("Distinguished Kind")) {
            QString value;
            if (!integerText(key, value))
                return false;
            bool ok = false;
            const int kind = value.toInt(&ok);
            if (ok)
                entry.kindSupported
                    = std::find(kSupportedDistinguishedKinds.begin(), kSupportedDistinguishedKinds.end(), kind)
                    != kSupportedDistinguishedKinds.end();
        } else if (key == QLatin1String("Folder") || key == QLatin1String("Visible")) {
            if (!is("true") && !is("false"))
                return expect(key, "true");
            if (key == QLatin1String("Folder"))
                entry.folder = entry.folder || is("true");
            else if (is("false"))
                entry.visible = false;
            if (!skip())
                return false;
        } else if (key == QLatin1String("Playlist Items")) {
            if (!expect(key, "array") || !playlistItems(entry))
                return false;
        } else if (!skip()) {
            return false;
        }
    }
    return closed();
}

bool LibraryReader::Pass::playlistItems(PlaylistEntry& entry)
{
    while (nextChild()) {
        if (!is("dict"))
            return fail(QStringLiteral("a playlist item is a %1, not a dict").arg(m_reader.name().toString()));
        while (nextChild()) {
            QString key;
            bool tooLong = false;
            if (!keyAndValue(key, tooLong))
                return false;
            if (tooLong)
                continue;
            if (key != QLatin1String("Track ID")) {
                if (!skip())
                    return false;
                continue;
            }
            QString value;
            if (!integerText(key, value))
                return false;
            bool ok = false;
            const std::uint64_t id = value.toULongLong(&ok);
            if (ok)
                entry.items.push_back(id);
        }
        if (!closed())
            return false;
    }
    return closed();
}

LibraryReader::LibraryReader(ReaderLimits limits)
    : m_limits(limits)
{
}

LibraryReader::Result LibraryReader::read(QIODevice& device, LibraryVisitor& visitor)
{
    m_error.clear();
    if (!device.isSequential() && device.size() - device.pos() > m_limits.maxFileBytes) {
        m_error = QStringLiteral("line 0: the file is larger than %1 bytes").arg(m_limits.maxFileBytes);
        return Result::Failed;
    }
    QXmlStreamReader reader(&device);
    reader.setNamespaceProcessing(false);
    reader.setEntityExpansionLimit(kEntityExpansionLimit);
    Pass pass(reader, visitor, m_limits);
    if (pass.document())
        return Result::Done;
    if (pass.stopped)
        return Result::Stopped;
    m_error = pass.failure.isEmpty() ? QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString())
                                     : pass.failure;
    return Result::Failed;
}

} // namespace foreign::itunes
