#pragma once
// Keeps the list of effect slot presets up to date: an empty entry (no
// preset) followed by the base name (up to the first dot) of every "*.json"
// file of the preset folder, suffix matched ignoring case, in name order
// ignoring case. The folder is watched, so files created, removed or renamed
// there rewrite the list; naming the folder already watched reads nothing.
//
// Main thread: the watcher delivers its changes on this object's thread.

#include "state/property.h"

#include "ulvo/refcounted.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

class FxPresetControl : public QObject, public Property::Observer, public ulvo::refcounted
{
    Q_OBJECT
public:
    // Most preset files listed; a folder with more lists the first ones by name.
    static constexpr int kMaxPresets = 4096;

    // `list` receives the entries (a string list), `folder` names the folder (a string).
    FxPresetControl(Property* list, Property* folder);
    ~FxPresetControl() override;

    void stateChanged(Property* property) override;
    void updatePresetList();

    // The entries for `folder`: the empty entry, then the preset base names.
    static QStringList presetEntries(const QString& folder);
    QString watchedFolder() const { return m_watchedFolder; }

public slots:
    void directoryChanged(const QString& path);

private:
    void folderChanged();
    void watchFolder(const QString& folder);

    ulvo::refptr<Property> m_list;
    ulvo::refptr<Property> m_folder;
    QFileSystemWatcher* m_watcher;
    QString m_watchedFolder;
};
