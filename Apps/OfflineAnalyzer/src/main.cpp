// OfflineAnalyzer PORT [-discoPort VALUE]
//     one analyser of the program's pool: connects to 127.0.0.1 at PORT with
//     the token its parent put into its environment, then analyses the files
//     the program asks for, one at a time, until it is told to quit, the
//     connection closes or its parent ends.
#include "analysisservice.h"

#include "trackdata/analysisprotocol/analyzerside.h"
#include "trackdata/analysisprotocol/loopbackconnection.h"
#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"
#include "trackdata/readers/fileformats.h"

#include "ulvo/filefactory.h"

#include <QCoreApplication>

#include <cstdio>

namespace
{

constexpr int kUsage = 2;
constexpr int kFailed = 1;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::optional<analyzerside::CommandLine> commandLine
        = analyzerside::parseCommandLine(QCoreApplication::arguments().mid(1));
    if (!commandLine) {
        std::fputs("usage: OfflineAnalyzer PORT [-discoPort VALUE]\n", stderr);
        return kUsage;
    }
    if (!analyzerside::dieWithParent())
        return kFailed;
    // Room for the largest message there can be, so one always completes.
    LoopbackConnection connection(ulvoOfflineAnalysisProtocol::kMaxMessageSize);
    QString reason;
    if (!analyzerside::connectToParent(connection, commandLine->port, &reason)) {
        std::fprintf(stderr, "OfflineAnalyzer: cannot reach the program: %s\n", qPrintable(reason));
        return kFailed;
    }
    AnalysisService service(connection, std::make_shared<ulvoFileFormats>(std::make_shared<ulvoFileFactory>(false)));
    return application.exec();
}
