#pragma once
// Which skin the interface is loaded from: the node "Skin" below the main
// window's node (/GUI/Skin/). A skin is a folder holding "main.qml" (and
// usually "Schemes"); the built-in ones lie under ":/Skins". The folder is,
// in this order: the one "-skindir" names (also as ".../Skins/<name>/main.qml")
// when it exists; else the skin the configuration names, or the remembered
// one ("Skin" in the settings store, default "ULVODJ"), among the candidates
// (the built-in skins, or the sub-folders of $VANTOR_GUI_SKINS_DIRECTORY when
// it is set); else "ULVODJ"; else the first candidate. A name that is no
// candidate (a stale name, a folder without "main.qml" such as the shared
// "DesktopCommon") falls back with a warning; with no candidate at all the
// program ends ("The Application was not able to find any skins!!!").
//
// "Select" offers the built-in skins; a selection is remembered and, unless
// the configuration names a skin, reloads the interface (skinChanged).

#include "gui/VantorScheme.h"

#include "state/statenode.h"

#include <QDir>
#include <QObject>
#include <QStringList>
#include <QUrl>

class VantorSkin : public QObject, public RefcountedStateNode
{
    Q_OBJECT
public:
    VantorSkin(ulvo::INode* parent, StateMap* map);
    ~VantorSkin() override;

    // The folder of the skin to use (the whole search runs at every call).
    QDir skinDirPath() const;
    // "qrc:/Skins/<name>/main.qml" or a local file URL.
    QUrl skinPath() const;
    // The built-in skins: the folders under ":/Skins" that hold "main.qml".
    static QStringList skinList();

    void stateChanged(Property* property) override;

    VantorScheme* scheme() const { return m_scheme.get(); }
    const QString& currentSkinName() const { return m_currentSkinName; }

    // The search of skinDirPath over given inputs; an empty result means no
    // candidate at all. `environmentFolder` empty: the built-in skins.
    struct Query {
        QStringList arguments;
        QString rememberedName;
        QString configuredName;
        QString environmentFolder;
    };
    static QString findSkinFolder(const Query& query);
    static Query currentQuery(StateMap* map);
    // The folders of `folder` that hold "main.qml", in listing order.
    static QStringList candidatesIn(const QString& folder);

signals:
    void skinChanged();

private:
    void initializeProperties();
    static QString rememberedSkin();

    ulvo::refptr<VantorScheme> m_scheme;
    QString m_currentSkinName;
    ulvo::refptr<Property> m_select;
};
