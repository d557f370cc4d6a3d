// modeltool natsort TEXT...: the texts in the order the natural-order proxy shows them.
#include "commands.h"

#include "library/models/humanizedsortmodel.h"

#include <QStringListModel>
#include <QTextStream>

namespace modeltool
{

int natsort(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return usage();
    QStringListModel texts(arguments);
    HumanizedSortModel sorted;
    sorted.setSourceModel(&texts);
    QTextStream out(stdout);
    for (int row = 0; row < sorted.rowCount(); ++row)
        out << sorted.index(row, 0).data().toString() << '\n';
    out.flush();
    return out.status() == QTextStream::Ok ? 0 : 1;
}

} // namespace modeltool
