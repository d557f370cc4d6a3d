#include "preferences/ProfilesControl.h"

#include "preferences/PreferenceTranslators.h"
#include "preferences/ProfilePreferencesControl.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

namespace
{
State trigger()
{
    return ActionTriggerTranslator::createInitialState(false, false, "Idle", "Trigger");
}

template <class T> T* as(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& holder)
{
    return PreferenceTranslators::as<T>(property, holder);
}
} // namespace

ProfilesControl::ProfilesControl(RefcountedStateNode* parent, StateMap* map, ulvo::TimeService* timer)
    : RefcountedStateNode(parent, kNodeId, map, false)
    , m_manager(ulvo::refptr<StateMap>(map))
{
    m_applicationProfile = ulvo::refptr<ProfilePreferencesControl>(
        new ProfilePreferencesControl(ProfilePreferencesControl::kApplicationProfileNodeName, this, map, timer));
    m_userProfile = ulvo::refptr<ProfilePreferencesControl>(
        new ProfilePreferencesControl(ProfilePreferencesControl::kUserProfileNodeName, this, map, timer));
    m_fillOnDeviceChange = map && Configuration::fillProfileOnDeviceChange(map);
    if (map) {
        m_currentDevice = map->getProperty(kCurrentDevicePath);
        m_currentDeviceName = map->getProperty(kCurrentDeviceNamePath);
        m_askToLoadProfile = map->getProperty(kAskToLoadProfilePath);
        m_finishedLoadingProfile = map->getProperty(kFinishedLoadingProfilePath);
        m_currentDeviceName->addObserver(this);
        m_askToLoadProfile->addObserver(this);
    }
    m_fixedDevice = registerProperty("FixedDevice", StringTranslator::createInitialState("", false), Observe | Force);
    m_editDevicePath = registerProperty("EditDevicePath", StringTranslator::createInitialState("", false), Observe);
    QStringList entries { getCurrentDeviceName() };
    entries << m_manager.availableProfiles();
    m_profileList
        = registerProperty("ProfileList", StringListTranslator::createInitialState(0, 0, entries, 0, true), Observe);
    m_new = registerProperty("New", trigger(), Observe | Force);
    m_copy = registerProperty("Copy", trigger(), Observe | Force);
    m_delete = registerProperty("Delete", trigger(), Observe | Force);
    m_rename = registerProperty("Rename", trigger(), Force);
    m_saveCurrentProfile = registerProperty("SaveCurrentProfile", trigger(), Observe | Force);
    m_saveApplicationProfile = registerProperty("SaveApplicationProfile", trigger(), Observe | Force);
    m_loadApplicationProfile = registerProperty("LoadApplicationProfile", trigger(), Observe | Force);
    m_showLoadDialog = registerProperty("ShowLoadDialog", trigger(), Force);
    m_editProfileName
        = registerProperty("EditProfileName", StringTranslator::createInitialState("", false), Observe | Force);
    addChildNode(m_applicationProfile.get());
    if (QCoreApplication* const app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { appIsAboutToQuit(); });
}

ProfilesControl::~ProfilesControl()
{
    if (m_currentDeviceName)
        m_currentDeviceName->removeObserver(this);
    if (m_askToLoadProfile)
        m_askToLoadProfile->removeObserver(this);
}

void ProfilesControl::prepareExit()
{
    m_applicationProfile->prepareExit();
    m_userProfile->prepareExit();
}

QString ProfilesControl::text(const ulvo::refptr<Property>& property) const
{
    ulvo::refptr<Translator> holder;
    auto* string = as<StringTranslator>(property, holder);
    return string ? string->string() : QString();
}

QString ProfilesControl::getCurrentDeviceName() const
{
    return m_fixedDeviceName.isEmpty() ? text(m_currentDeviceName) : m_fixedDeviceName;
}

QString ProfilesControl::getDeviceProfilePath() const
{
    QString folder = text(m_editDevicePath);
    if (folder.isEmpty())
        folder = text(m_currentDevice);
    if (folder.isEmpty())
        return {};
    return folder + kDeviceLibraryFolder + '/' + kDeviceProfileFileName;
}

bool ProfilesControl::selectedByUser() const
{
    const ulvo::refptr<StateMap> map = stateMap();
    return !map || !map->isUpdatingObservers();
}

QString ProfilesControl::patternForDeviceNameMatch() const
{
    return QStringLiteral("(.+)( \\(%1\\))").arg(QRegularExpression::escape(getCurrentDeviceName()));
}

QRegularExpressionMatch ProfilesControl::matchDeviceName(const QString& name) const
{
    return QRegularExpression(patternForDeviceNameMatch()).match(name);
}

bool ProfilesControl::hasDeviceNameAppended(const QString& name) const
{
    return matchDeviceName(name).hasMatch();
}

QString ProfilesControl::stripDeviceNameIfPresent(const QString& name) const
{
    const QRegularExpressionMatch match = matchDeviceName(name);
    return match.hasMatch() ? match.captured(1) : name;
}

QString ProfilesControl::appendDeviceName(const QString& name) const
{
    return name + " (" + getCurrentDeviceName() + ")";
}

void ProfilesControl::lower(const ulvo::refptr<Property>& trigger)
{
    ulvo::refptr<Translator> holder;
    if (auto* onOff = as<TwoStateTranslator>(trigger, holder))
        onOff->toggle(false);
}

void ProfilesControl::save(ProfilePreferencesControl& node, const QString& path)
{
    if (!path.isEmpty())
        (void)node.saveProfilePreferences(path);
}

void ProfilesControl::stateChanged(Property* property)
{
    if (!property || !selectedByUser())
        return;
    const auto raised = [&](const ulvo::refptr<Property>& trigger) {
        return property == trigger.get() && PreferenceTranslators::isOn(trigger);
    };
    if (property == m_profileList.get()) {
        onProfilesChanged();
    } else if (raised(m_new)) {
        saveCurrentProfile();
        createNewProfile();
        lower(m_new);
    } else if (raised(m_copy)) {
        saveCurrentProfile();
        copyProfile(m_currentProfileName);
        lower(m_copy);
    } else if (raised(m_delete)) {
        deleteCurrentProfile();
        lower(m_delete);
    } else if (property == m_fixedDevice.get()) {
        if (m_fixedDeviceName == m_currentProfileName)
            m_currentProfileName.clear();
        m_fixedDeviceName = text(m_fixedDevice);
        fillProfilesList(0);
    } else if (raised(m_saveCurrentProfile)) {
        saveCurrentProfileToDevice();
        lower(m_saveCurrentProfile);
    } else if (raised(m_saveApplicationProfile)) {
        saveApplicationProfileToDevice();
        lower(m_saveApplicationProfile);
    } else if (raised(m_loadApplicationProfile)) {
        loadApplicationProfileFromDevice();
        lower(m_loadApplicationProfile);
    } else if (property == m_currentDeviceName.get()) {
        if (!m_fillOnDeviceChange)
            fillProfilesList(0);
    } else if (property == m_editProfileName.get()) {
        handleRenaming();
    } else if (raised(m_askToLoadProfile)) {
        showLoadDialog();
        lower(m_askToLoadProfile);
    }
}

void ProfilesControl::onProfilesChanged()
{
    if (m_updatingList)
        return;
    m_updatingList = true;
    ulvo::refptr<Translator> holder;
    auto* list = as<StringListTranslator>(m_profileList, holder);
    if (!list || list->numStrings() == 0) {
        m_updatingList = false;
        return;
    }
    const QString name = stripDeviceNameIfPresent(list->string());
    if (name != m_currentProfileName) {
        saveCurrentProfile();
        setCurrentProfileName(name);
        m_currentIsDevice = list->currentIdx() == 0;
        loadCurrentProfile();
    }
    ulvo::refptr<Translator> deleteHolder;
    if (auto* remove = as<TwoStateTranslator>(m_delete, deleteHolder))
        remove->setEditable(list->currentIdx() != 0);
    fillProfilesList(-1);
    updateCurrentProfileName();
    m_updatingList = false;
}

void ProfilesControl::fillProfilesList(int index)
{
    ulvo::refptr<Translator> holder;
    auto* list = as<StringListTranslator>(m_profileList, holder);
    if (!list)
        return;
    QStringList entries { getCurrentDeviceName() };
    entries << m_manager.availableProfiles();
    int chosen = index;
    if (index == -1) {
        if (m_currentProfileName == list->string()) {
            chosen = list->currentIdx();
        } else {
            chosen = 0;
            for (int i = 0; i < entries.size(); ++i) {
                if (entries[i] == stripDeviceNameIfPresent(m_currentProfileName)) {
                    chosen = i;
                    break;
                }
            }
        }
    }
    chosen = std::max(0, std::min(chosen, static_cast<int>(entries.size()) - 1));
    list->setQStringListWithIndex(entries, chosen, 0);
}

void ProfilesControl::updateCurrentProfileName()
{
    ulvo::refptr<Translator> holder;
    auto* list = as<StringListTranslator>(m_profileList, holder);
    if (!list || list->currentIdx() <= 0)
        return;
    QStringList entries = list->getQStringList();
    const int index = list->currentIdx();
    if (index >= entries.size())
        return;
    if (!hasDeviceNameAppended(entries[index]))
        entries[index] = appendDeviceName(entries[index]);
    list->setQStringListWithIndex(entries, index, 0);
}

void ProfilesControl::writeEditName(const QString& name)
{
    m_settingName = true;
    ulvo::refptr<Translator> holder;
    if (auto* edit = as<StringTranslator>(m_editProfileName, holder))
        edit->setString(name);
    m_settingName = false;
}

void ProfilesControl::setCurrentProfileName(const QString& name)
{
    m_currentProfileName = name;
    m_applicationProfile->setName(name);
    m_userProfile->setName(name);
    writeEditName(name);
}

void ProfilesControl::saveCurrentProfile()
{
    if (m_currentProfileName.isEmpty())
        return;
    if (m_currentProfileName == getCurrentDeviceName()) {
        save(*m_userProfile, getDeviceProfilePath());
        return;
    }
    QString name = m_currentProfileName;
    // A drive's profile shown before the drive changed becomes a local
    // profile after that drive, under a free name when one has it.
    if (m_currentIsDevice) {
        name = m_manager.getUniqueNameForNewProfile(name);
        m_currentProfileName = name;
        m_currentIsDevice = false;
    }
    save(*m_userProfile, m_manager.getLocalProfilePathByName(name));
}

void ProfilesControl::loadCurrentProfile()
{
    if (m_currentProfileName.isEmpty())
        return;
    if (m_currentProfileName == getCurrentDeviceName()) {
        const QString path = getDeviceProfilePath();
        if (!path.isEmpty() && QFileInfo::exists(path))
            (void)m_userProfile->loadProfilePreferences(path);
        else
            m_userProfile->resetToDefault();
        return;
    }
    (void)m_userProfile->loadProfilePreferences(m_manager.getLocalProfilePathByName(m_currentProfileName));
}

void ProfilesControl::createNewProfile()
{
    const QString name = m_manager.getUniqueNameForNewProfile(kNewProfileName);
    if (!ProfileManager::isUsableName(name) || m_manager.userProfilesLocation().isEmpty()) {
        qWarning() << "No profile can be made: the user profiles folder is not set";
        return;
    }
    m_userProfile->resetToDefault();
    save(*m_userProfile, m_manager.getLocalProfilePathByName(name));
    setCurrentProfileName(name);
    m_currentIsDevice = false;
    fillProfilesList(-1);
    ulvo::refptr<Translator> holder;
    if (auto* rename = as<TwoStateTranslator>(m_rename, holder))
        rename->toggle(true);
}

void ProfilesControl::copyProfile(const QString& source)
{
    QString base = source;
    if (base == getCurrentDeviceName())
        base += " 1";
    const QString name = m_manager.getUniqueNameForNewProfile(base);
    if (!ProfileManager::isUsableName(name)) {
        qWarning().noquote() << "A profile cannot be named" << name;
        return;
    }
    save(*m_userProfile, m_manager.getLocalProfilePathByName(name));
    setCurrentProfileName(name);
    m_currentIsDevice = false;
    fillProfilesList(-1);
}

void ProfilesControl::deleteCurrentProfile()
{
    if (m_currentProfileName.isEmpty() || m_updatingList)
        return;
    ulvo::refptr<Translator> holder;
    auto* list = as<StringListTranslator>(m_profileList, holder);
    if (!list || list->currentIdx() == 0)
        return;
    // A file that stays keeps its profile selected and listed.
    if (!m_manager.removeProfile(m_currentProfileName)) {
        fillProfilesList(-1);
        return;
    }
    m_currentProfileName.clear();
    const int count = list->numStrings();
    const int i = list->currentIdx();
    fillProfilesList(std::min(i >= 2 ? i - 1 : 1, count - 2));
}

void ProfilesControl::handleRenaming()
{
    if (m_settingName)
        return;
    QString newName = stripDeviceNameIfPresent(text(m_editProfileName));
    if (newName.isEmpty())
        return;
    ulvo::refptr<Translator> holder;
    auto* list = as<StringListTranslator>(m_profileList, holder);
    if (!list || list->currentIdx() <= 0)
        return;
    if (newName == getCurrentDeviceName()) {
        newName = m_manager.getUniqueNameForNewProfile(newName + " 1");
        writeEditName(newName);
    }
    if (!ProfileManager::isUsableName(newName)) {
        qWarning().noquote() << "A profile cannot be named" << newName;
        return;
    }
    const QString oldName = stripDeviceNameIfPresent(m_currentProfileName);
    if (newName != oldName && m_manager.exists(newName)
        && QFileInfo(m_manager.getLocalProfilePathByName(newName)).canonicalFilePath()
            != QFileInfo(m_manager.getLocalProfilePathByName(oldName)).canonicalFilePath()) {
        qWarning().noquote() << "Another profile is named" << newName << "already: not renamed";
        return;
    }
    // A failed rename keeps the old name everywhere: the list shows only names that have files.
    if (!m_manager.renameProfile(oldName, newName)) {
        writeEditName(oldName);
        fillProfilesList(-1);
        return;
    }
    m_currentProfileName = newName;
    m_applicationProfile->setName(newName);
    m_userProfile->setName(newName);
    fillProfilesList(-1);
}

void ProfilesControl::saveCurrentProfileToDevice()
{
    if (m_currentProfileName.isEmpty())
        return;
    if (m_currentProfileName != getCurrentDeviceName())
        save(*m_userProfile, m_manager.getLocalProfilePathByName(m_currentProfileName));
    save(*m_userProfile, getDeviceProfilePath());
}

void ProfilesControl::saveApplicationProfileToDevice()
{
    save(*m_applicationProfile, getDeviceProfilePath());
}

void ProfilesControl::loadApplicationProfileFromDevice()
{
    const QString path = getDeviceProfilePath();
    if (!path.isEmpty())
        (void)m_applicationProfile->loadProfilePreferences(path);
}

void ProfilesControl::showLoadDialog()
{
    if (text(m_currentDevice).isEmpty())
        return;
    const QString path = getDeviceProfilePath();
    const ulvo::refptr<Property>& answer
        = !path.isEmpty() && QFileInfo::exists(path) ? m_showLoadDialog : m_finishedLoadingProfile;
    ulvo::refptr<Translator> holder;
    if (auto* onOff = as<TwoStateTranslator>(answer, holder))
        onOff->toggle(true);
}

void ProfilesControl::appIsAboutToQuit()
{
    ulvo::refptr<Translator> holder;
    auto* list = as<StringListTranslator>(m_profileList, holder);
    if (list && list->currentIdx() != 0)
        saveCurrentProfile();
    saveCurrentProfileToDevice();
}
