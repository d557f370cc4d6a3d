#pragma once
// Where a skin's colour schemes lie: "<skin>/Schemes/<name>.scheme". A skin
// among the program's resources is read-only: the schemes written for it go
// to "<user data folder>/Schemes/<skin name>/", and its list merges both
// folders (a written file wins over the skin's own, except "Default", which
// is always the skin's). A skin on disk keeps its schemes in its own folder.

#include <QMap>
#include <QString>
#include <QStringList>

class SchemeCatalog
{
public:
    static constexpr int kMaxSchemes = 1024;

    SchemeCatalog() = default;
    // `userSchemesRoot`: the folder of written schemes of read-only skins
    // (default: "<user data folder>/Schemes").
    explicit SchemeCatalog(const QString& skinFolder, const QString& userSchemesRoot = defaultUserSchemesRoot());

    static QString defaultUserSchemesRoot();
    static bool isResourcePath(const QString& path);

    const QString& skinFolder() const { return m_skinFolder; }
    bool isReadOnlySkin() const { return isResourcePath(m_skinFolder); }
    // Where schemes are written (and may be deleted); empty without a skin
    // folder or when the skin's name is no plain name.
    QString writableFolder() const;

    // Lists the schemes again: the skin's own in listing order, then the
    // written ones the skin does not have.
    void rescan();
    const QStringList& names() const { return m_names; }
    // The file of a listed scheme; empty when it is not listed.
    QString pathOf(const QString& name) const { return m_paths.value(name); }
    // The file a scheme of that name is written to; empty as writableFolder.
    QString writablePathOf(const QString& name) const;

private:
    // The base names of the "*.scheme" files of `folder` and their paths.
    static void list(const QString& folder, QStringList& names, QMap<QString, QString>& paths);

    QString m_skinFolder;
    QString m_userSchemesRoot;
    QStringList m_names;
    QMap<QString, QString> m_paths;
};
