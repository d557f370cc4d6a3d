#pragma once
// The profiles, the node "Profile" under the preferences: the two profile
// nodes "Application" (applied) and "User" (edited), and the list of
// profiles the editor offers: entry 0 the current drive's profile
// ("<drive>/Korvel Library/user.profile"), then the user's own profile files
// (ProfileManager). Choosing an entry saves the profile shown and loads the
// chosen one into "User"; a selected local entry shows " (<drive>)". The
// triggers make, copy, delete and rename profiles, write the current or the
// application profile to the drive and read the drive's into the
// application profile; the shown profile is saved on quit.
//
// No profile is overwritten by surprise: a new or renamed name that another
// local profile has is refused with a warning, and a previous drive's
// profile saved on a drive switch takes a free name. Main thread; changes
// the state tree re-announces (StateMap::updateObservers) are ignored.

#include "preferences/ProfileManager.h"

#include "state/statenode.h"

#include <QObject>
#include <QRegularExpressionMatch>
#include <QString>

class ProfilePreferencesControl;
class StateMap;

namespace ulvo
{
class TimeService;
} // namespace ulvo

class ProfilesControl : public QObject, public RefcountedStateNode
{
public:
    static constexpr const char* kNodeId = "Profile";
    static constexpr const char* kCurrentDevicePath = "/Client/Librarian/DevicesController/CurrentDevice";
    static constexpr const char* kCurrentDeviceNamePath = "/Client/Librarian/DevicesController/CurrentDeviceName";
    static constexpr const char* kAskToLoadProfilePath = "/GUI/AskToLoadProfile";
    static constexpr const char* kFinishedLoadingProfilePath = "/GUI/FinshedLoadingProfile";
    static constexpr const char* kDeviceLibraryFolder = "/Korvel Library";
    static constexpr const char* kDeviceProfileFileName = "user.profile";
    static constexpr const char* kNewProfileName = "My Profile";

    // Not added to `parent` (the parent keeps it); `timer` is the profile nodes'.
    ProfilesControl(RefcountedStateNode* parent, StateMap* map, ulvo::TimeService* timer);
    ~ProfilesControl() override;

    ProfilePreferencesControl* application() const { return m_applicationProfile.get(); }
    ProfilePreferencesControl* user() const { return m_userProfile.get(); }
    const ProfileManager& manager() const { return m_manager; }
    QString currentProfileName() const { return m_currentProfileName; }

    QString getCurrentDeviceName() const;
    QString getDeviceProfilePath() const;
    bool selectedByUser() const;
    void appIsAboutToQuit();
    void stateChanged(Property* property) override;
    void prepareExit();

    QString patternForDeviceNameMatch() const;
    QRegularExpressionMatch matchDeviceName(const QString& name) const;
    bool hasDeviceNameAppended(const QString& name) const;
    QString stripDeviceNameIfPresent(const QString& name) const;
    QString appendDeviceName(const QString& name) const;

private:
    void onProfilesChanged();
    void saveCurrentProfile();
    void loadCurrentProfile();
    void createNewProfile();
    void copyProfile(const QString& source);
    void deleteCurrentProfile();
    void fillProfilesList(int index);
    void updateCurrentProfileName();
    void setCurrentProfileName(const QString& name);
    void handleRenaming();
    void saveCurrentProfileToDevice();
    void saveApplicationProfileToDevice();
    void loadApplicationProfileFromDevice();
    void showLoadDialog();
    // Saves `node` to `path`; a failure is warned by the node.
    static void save(ProfilePreferencesControl& node, const QString& path);
    static void lower(const ulvo::refptr<Property>& trigger);
    QString text(const ulvo::refptr<Property>& property) const;
    void writeEditName(const QString& name);

    ulvo::refptr<Property> m_profileList;
    ulvo::refptr<Property> m_new;
    ulvo::refptr<Property> m_copy;
    ulvo::refptr<Property> m_delete;
    ulvo::refptr<Property> m_saveCurrentProfile;
    ulvo::refptr<Property> m_saveApplicationProfile;
    ulvo::refptr<Property> m_loadApplicationProfile;
    ulvo::refptr<Property> m_rename;
    ulvo::refptr<Property> m_currentDevice;
    ulvo::refptr<Property> m_currentDeviceName;
    ulvo::refptr<Property> m_fixedDevice;
    ulvo::refptr<Property> m_editDevicePath;
    ulvo::refptr<Property> m_showLoadDialog;
    ulvo::refptr<Property> m_askToLoadProfile;
    ulvo::refptr<Property> m_finishedLoadingProfile;
    ulvo::refptr<Property> m_editProfileName;
    ulvo::refptr<ProfilePreferencesControl> m_applicationProfile;
    ulvo::refptr<ProfilePreferencesControl> m_userProfile;
    QString m_fixedDeviceName;
    QString m_currentProfileName;
    // Whether the profile shown came from the drive of that name.
    bool m_currentIsDevice = false;
    bool m_updatingList = false;
    bool m_settingName = false;
    bool m_fillOnDeviceChange = false;
    ProfileManager m_manager;
};
