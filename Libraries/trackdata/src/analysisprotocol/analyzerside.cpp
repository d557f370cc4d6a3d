#include "trackdata/analysisprotocol/analyzerside.h"

#include "trackdata/analysisprotocol/analyzerhandshake.h"
#include "trackdata/analysisprotocol/loopbackconnection.h"
#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace analyzerside
{

namespace
{

constexpr int kConnectTimeoutMs = 10000;

} // namespace

std::optional<CommandLine> parseCommandLine(const QStringList& arguments)
{
    if (arguments.size() != 1 && !(arguments.size() == 3 && arguments[1] == QLatin1String("-discoPort")))
        return std::nullopt;
    bool isNumber = false;
    const uint port = arguments[0].toUInt(&isNumber, 10);
    if (!isNumber || port == 0 || port > 65535)
        return std::nullopt;
    return CommandLine { static_cast<quint16>(port), arguments.size() == 3 ? arguments[2] : QString() };
}

bool dieWithParent()
{
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return false;
    // The parent may have ended before the request took effect.
    return ::getppid() == parent;
}

bool connectToParent(LoopbackConnection& connection, quint16 port, QString* reason)
{
    const QByteArray token = analyzerhandshake::takeTokenFromEnvironment();
    if (token.isEmpty()) {
        *reason = QStringLiteral("no token in %1").arg(QLatin1String(analyzerhandshake::kTokenVariable));
        return false;
    }
    if (!connection.connectToPort(port, kConnectTimeoutMs)) {
        *reason = connection.errorString();
        return false;
    }
    ulvoOfflineAnalysisProtocol::sendHelloMessage(&connection, 0, token);
    connection.flush();
    return true;
}

} // namespace analyzerside
