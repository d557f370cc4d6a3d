#include "statepaths.h"

#include "state/statechannel.h"
#include "state/statelogging.h"

namespace ulvo::bindings
{

bool isStatePath(const std::string& path)
{
    if (path.size() < 2 || path.size() > static_cast<size_t>(StateChannel::kMaxPathLength) || path.front() != '/'
        || path.back() == '/')
        return false;
    return path.find("//") == std::string::npos && path.find('\0') == std::string::npos;
}

bool acceptStatePath(const QString& path, const char* what, std::string& out)
{
    std::string utf8 = path.toStdString();
    if (!isStatePath(utf8)) {
        qCWarning(log_ulvo_statemap).noquote() << what << "refused a path that is no state path:" << path.left(200);
        return false;
    }
    out = std::move(utf8);
    return true;
}

} // namespace ulvo::bindings
