// zqtool dsp: the DSP library's classes offline (see dspcommand.h).
#include "dspcommand.h"
#include "zqtoolcommand.h"

#include <QStringList>

namespace
{

int run(const std::vector<std::string>& arguments)
{
    QStringList args;
    for (const std::string& argument : arguments)
        args << QString::fromStdString(argument);
    return zqtool::runDspCommand(args);
}

const ZqToolCommand::Registration kRegistration({ "dsp", "coeffs|response|follower|inout|stretch ...", &run });

} // namespace
