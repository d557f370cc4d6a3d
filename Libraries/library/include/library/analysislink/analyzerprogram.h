#pragma once
// Where the analyser program is looked for: beside the application, in the
// build's analyser folder, then in the installation's libexec folder.

#include <QString>
#include <QStringList>

namespace analyzerprogram
{

// The program's file name: the application object's "OfflineAnalyzer"
// property, or "OfflineAnalyzer" when it has none.
QString name();
// The places tried, in order.
QStringList candidates(const QString& name);
// The first candidate that is an executable file; empty when there is none.
QString find(const QString& name);

} // namespace analyzerprogram
