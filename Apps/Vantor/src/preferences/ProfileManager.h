#pragma once
// The user's profile files: one "<name>.profile" a profile in the folder
// of "/Client/Locations/UserProfilesLocation" (made when missing, resolved
// once). Names a listing, a path, a free name for a new profile, and
// deletes and renames files, answering whether that worked; what a file
// holds is the profile node's. A
// name is one file name: one holding "/" or being "." or ".." has no path,
// so nothing is read, written, deleted or renamed for it. Main thread.

#include "state/statemap.h"

#include <QString>
#include <QStringList>

class ProfileManager
{
public:
    static constexpr const char* kLocationPath = "/Client/Locations/UserProfilesLocation";
    static constexpr const char* kSuffix = ".profile";

    explicit ProfileManager(ulvo::refptr<StateMap> map);

    // The folder, empty while the location is unset or the folder cannot be made.
    QString userProfilesLocation() const;
    // The names of the folder's files that end in exactly ".profile" (the
    // name is what comes before that suffix, so each leads back to its
    // file), case-insensitively sorted.
    QStringList availableProfiles() const;
    // Empty for a refused name.
    QString getLocalProfilePathByName(QString name) const;
    QString getDeviceProfilePathByName(QString name) const { return name; }
    // `name`, or "<base> N" (a trailing " N" of `name` dropped, N from 1) whose file does not exist.
    QString getUniqueNameForNewProfile(const QString& name) const;
    // Whether no file of `name` is left (nothing there to delete counts);
    // false, with a warning, when the delete failed or the name is refused.
    [[nodiscard]] bool removeProfile(const QString& name) const;
    // Replaces a file of `newName` that is another file than the old one.
    // Whether the old profile's file now has the new name (true for the
    // same name); false, with a warning, when a delete or the rename failed,
    // the old file is missing or a name is refused.
    [[nodiscard]] bool renameProfile(const QString& oldName, const QString& newName) const;

    static bool isUsableName(const QString& name);
    // Whether a profile of that name has a file.
    bool exists(const QString& name) const;

private:
    ulvo::refptr<StateMap> m_map;
    mutable QString m_userProfilesFolder;
};
