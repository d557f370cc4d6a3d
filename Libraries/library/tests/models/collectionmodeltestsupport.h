#pragma once
// A track table of titles over the collection model base, and the settings
// store moved into a test's own folder.

#include "library/models/abstractcollectionmodel.h"

#include "testsupport/tempfolder.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>

namespace modeltest
{

class TitleTable : public AbstractCollectionModel
{
public:
    explicit TitleTable(int rows = 0)
    {
        for (int i = 0; i < rows; ++i)
            m_titles.append(QStringLiteral("Track %1").arg(i + 1));
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_titles.size();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.row() < 0 || index.row() >= m_titles.size())
            return QVariant();
        return role == int(Roles::Song) || role == Qt::DisplayRole ? QVariant(m_titles[index.row()]) : QVariant();
    }
    ColumnSorting sorting() const override { return m_sorting; }
    void setSorting(const ColumnSorting& sorting) override { m_sorting = sorting; }

private:
    QStringList m_titles;
    ColumnSorting m_sorting;
};

// The default settings store of this process, in a private folder.
class PrivateSettings
{
public:
    PrivateSettings()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("ModelTests"));
        QCoreApplication::setApplicationName(QStringLiteral("Sorting"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.path());
    }
    QString folder() const { return m_folder.path(); }

private:
    testsupport::TempFolder m_folder;
};

} // namespace modeltest
