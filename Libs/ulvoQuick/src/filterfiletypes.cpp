#include "filterfiletypes.h"

#include "ulvo/filelisting.h"

namespace dropfiles
{

QStringList filterFileTypes(const QList<QUrl>& urls, const QStringList& types)
{
    ulvoUtils::file::WalkLimits limits;
    limits.followFolderLinks = false;
    limits.maxDepth = kMaxDepth;
    limits.maxFiles = kMaxFiles;
    return ulvoUtils::file::filesFromUrls(
        urls, ulvoUtils::file::regularExpressionFromFileExtensions(types), true, [] { return false; }, limits);
}

} // namespace dropfiles
