#pragma once
// The interface's languages: the node "Localization" below the main window's
// node (/GUI/Localization/). Once initialised, it offers the languages of the
// translation files ("*.qm" in the program's folder "translations") in
// "SelectLanguage" and writes the chosen one's locale code under "Language"
// in the settings store. Nothing here installs a translation; the main window
// creates the node without initialising it.
//
// A file's locale code is the five characters before its ".qm" (a name ending
// in "_de_DE.qm" gives de_DE); its language is the file's translation of
// "LANGUAGENAME" in the context "AAA__Language__AAA", or the English name of
// the code's language when the file cannot be loaded. Files larger than
// kMaxFileBytes and names too short to hold a code are passed over.

#include "state/statenode.h"

#include <QMap>
#include <QString>

class VantorLocalization : public RefcountedStateNode
{
public:
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

    VantorLocalization(ulvo::INode* parent, StateMap* map);
    ~VantorLocalization() override;

    // Rebuilds the table of languages from the translations folder.
    void grabTranslationFiles();
    // Builds the table and registers "SelectLanguage".
    void initializeLocalization();
    void stateChanged(Property* property) override;

    // The folder searched (default: Utils::getDir("translations")).
    void setTranslationsFolder(const QString& folder) { m_translationsFolder = folder; }
    QString translationsFolder() const;
    // Display name to locale code, ordered by name.
    const QMap<QString, QString>& languages() const { return m_languages; }
    ulvo::refptr<Property> selectLanguage() const { return m_selectLanguage; }

    // The locale code of a file name; empty when the name is too short.
    static QString localeCodeOf(const QString& fileName);

private:
    QString m_translationsFolder;
    QMap<QString, QString> m_languages;
    ulvo::refptr<Property> m_selectLanguage;
};
