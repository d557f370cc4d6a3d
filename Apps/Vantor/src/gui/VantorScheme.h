#pragma once
// The colour scheme of the active skin: the node "Scheme" below the skin node
// (/GUI/Skin/Scheme/). It lists the skin's schemes in "Select", loads the
// selected one into the colour properties under "/Scheme/" (remembered in the
// settings store as "Scheme", default "Default"), lists the loaded file's
// colour keys in "ColorList" and all its keys in "/Scheme/children", and
// lets the interface make, copy, overwrite, save elsewhere and delete schemes:
//
// - "New" (a name): a copy of "Default" under that name, selected;
// - "Duplicate" (a name, with or without ".scheme"): the loaded colours under
//   that name, selected;
// - "ApplyChange" (trigger): the loaded colours over the selected scheme;
// - "Save" (an absolute local path): the loaded colours into that file;
// - "Delete" (trigger): removes the selected scheme's written file.
//
// "Default" is never overwritten, deleted or made. Names are plain file names;
// built-in skins are read-only, so their schemes are written to the user's
// folder (see SchemeCatalog). Only the keys under "/Scheme/" are loaded, and
// only into colour properties (or new ones); the others are passed over with a
// warning. These properties are the interface's own: peers of the state
// mirror never reach "/GUI/Skin/", and controller mappings cannot be assigned
// to them.

#include "gui/SchemeCatalog.h"
#include "gui/SchemeFile.h"

#include "state/statenode.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class VantorScheme : public RefcountedStateNode
{
public:
    // What the last request through the node's properties came to.
    enum class Outcome { None, Done, Refused };

    VantorScheme(ulvo::INode* parent, StateMap* map, const QString& skinFolder,
        const QString& userSchemesRoot = SchemeCatalog::defaultUserSchemesRoot());
    ~VantorScheme() override;

    void initializeProperties();
    // Lists the schemes again (of `folder` when it is not empty) and selects
    // the remembered one, which loads it.
    void grabFiles(const QString& folder);
    // Loads the selected scheme; false (logged) when nothing was loaded.
    bool load();
    void stateChanged(Property* property) override;

    // Reads a scheme file and sets its colours; the colour keys and all keys
    // it set (UTF-8) come back in file order. False when the file cannot be read.
    bool readSchemeFile(const QString& path, std::vector<std::string>& colourKeys, std::vector<std::string>& allKeys);
    // Sets one colour; false when the key is no scheme key or its property
    // holds another kind of value.
    static bool setSchemeColour(StateMap* map, const QString& key, const QString& value);
    // A colour text as the format reads it.
    static QColor colourFrom(const QString& value);
    // "/Scheme/" followed by segments (no empty, ".", ".." or "children" at
    // the end), at most kMaxKeyLength characters, no white space.
    static bool isSchemeKey(const QString& key);
    // The entries of the loaded scheme in the written form.
    std::vector<SchemeFile::Entry> currentEntries() const;
    // The file name and the scheme name a "New" or "Duplicate" text stands
    // for; false when the text is no plain file name or names "Default".
    static bool schemeFileName(const QString& text, QString& fileName, QString& schemeName);

    const SchemeCatalog& catalog() const { return m_catalog; }
    const QStringList& schemeNames() const { return m_schemeNames; }
    Outcome lastOutcome() const { return m_lastOutcome; }
    void clearOutcome() { m_lastOutcome = Outcome::None; }

    static constexpr int kMaxKeyLength = 200;

private:
    void onSelect();
    void onSave();
    void onNew();
    void onDuplicate();
    void onDelete();
    void onApplyChange();
    bool writeScheme(const QString& path);
    // Empties a text property of this node without taking it as a request.
    void clearText(const ulvo::refptr<Property>& property);
    // The text of a New or Duplicate field and the scheme it names; a text
    // that is no plain file name empties the field and is refused with
    // `refusal` (its %1 the text).
    bool takeSchemeName(
        const ulvo::refptr<Property>& field, const QString& refusal, QString& text, QString& schemeName);
    QString selectedName() const;
    void refuse(const QString& what);
    // setSchemeColour for a key already checked, given as UTF-8.
    static bool setColour(StateMap* map, const std::string& key, const QString& value);

    QString m_skinFolder;
    QString m_userSchemesRoot;
    SchemeCatalog m_catalog;
    QStringList m_schemeNames;
    ulvo::refptr<Property> m_colorList;
    ulvo::refptr<Property> m_select;
    ulvo::refptr<Property> m_save;
    ulvo::refptr<Property> m_new;
    ulvo::refptr<Property> m_duplicate;
    ulvo::refptr<Property> m_delete;
    ulvo::refptr<Property> m_applyChange;
    // Set while the node changes its own properties: those changes are no requests.
    bool m_ownChange = false;
    Outcome m_lastOutcome = Outcome::None;
};
