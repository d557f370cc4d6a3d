#include "update/UpdateFeed.h"

#include <QXmlStreamReader>

#include <array>

namespace UpdateFeed
{

namespace
{

// What an open element is to the walk.
enum class Role { Other, ChosenApplication, Newest, MatchingVersion };

// A walk over sibling elements of one name.
enum class Walk { NotStarted, Walking, Ended };

// The walk over siblings: the first element named `name` starts it, an
// element of another name ends it. True when `qualifiedName` takes part.
bool stepWalk(Walk& walk, QStringView qualifiedName, QLatin1String name)
{
    if (walk == Walk::NotStarted && qualifiedName == name)
        walk = Walk::Walking;
    if (walk != Walk::Walking)
        return false;
    if (qualifiedName != name) {
        walk = Walk::Ended;
        return false;
    }
    return true;
}

} // namespace

Result read(const QByteArray& xml, const QString& applicationId, const QString& platform)
{
    Result result;
    if (xml.size() > kMaxBytes) {
        result.error = ReadError { QStringLiteral("the feed is larger than %1 bytes").arg(kMaxBytes), 0, 0 };
        return result;
    }

    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    std::array<Role, kMaxDepth + 1> roles {};
    int depth = 0;
    Walk applications = Walk::NotStarted;
    bool chosen = false;
    bool newestSeen = false;
    Walk versions = Walk::NotStarted;
    bool pageSeen = false;
    std::optional<Release> release;

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            reader.raiseError(QStringLiteral("document type declarations are not accepted"));
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::StartElement) {
            if (++depth > kMaxDepth) {
                reader.raiseError(QStringLiteral("elements nested deeper than %1").arg(kMaxDepth));
                break;
            }
            const QStringView name = reader.qualifiedName();
            const Role parent = depth > 1 ? roles[depth - 1] : Role::Other;
            Role role = Role::Other;
            if (depth == 2) {
                if (!chosen && stepWalk(applications, name, QLatin1String("application"))
                    && reader.attributes().value(QLatin1String("id")) == applicationId) {
                    chosen = true;
                    applications = Walk::Ended;
                    role = Role::ChosenApplication;
                }
            } else if (parent == Role::ChosenApplication) {
                if (!newestSeen && name == QLatin1String("newest")) {
                    newestSeen = true;
                    role = Role::Newest;
                }
            } else if (parent == Role::Newest) {
                if (stepWalk(versions, name, QLatin1String("version"))
                    && reader.attributes().value(QLatin1String("platform")) == platform) {
                    versions = Walk::Ended;
                    release = Release { reader.attributes().value(QLatin1String("number")).toString(), std::nullopt };
                    role = Role::MatchingVersion;
                }
            } else if (parent == Role::MatchingVersion) {
                if (!pageSeen && name == QLatin1String("page")) {
                    pageSeen = true;
                    release->page = reader.attributes().value(QLatin1String("url")).toString();
                }
            }
            roles[depth] = role;
        }
    }

    if (reader.hasError()) {
        result.error = ReadError { reader.errorString(), reader.lineNumber(), reader.columnNumber() };
        return result;
    }
    result.readable = true;
    result.usable = chosen && newestSeen && versions != Walk::NotStarted;
    if (result.usable)
        result.release = std::move(release);
    return result;
}

} // namespace UpdateFeed
