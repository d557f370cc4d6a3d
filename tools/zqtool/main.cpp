// zqtool: the sound engine from the command line.
//   zqtool dsp coeffs|response|follower|inout|stretch ...
// runs one class of the DSP library offline and prints JSON (see
// dspcommand.h). Standard output holds only the result; errors go to
// standard error.

#include "dspcommand.h"

#include "testsupport/realtimehooks.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    testsupport::installRealtimeHooks();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QLatin1String("dsp"))
        return zqtool::runDspCommand(args.mid(1));
    std::fputs(zqtool::dspUsage(), stderr);
    return 2;
}
