#include "libjobs/adding/paddecksutils.h"

namespace PadDecksUtils
{

bool importStateAndAudio(const QString&, const QString&, const QString&, const QString&, QString&, QString&, bool)
{
    return false;
}

} // namespace PadDecksUtils
