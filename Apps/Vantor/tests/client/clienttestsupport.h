#pragma once
// A client on a real host with the offline null device, in a user data
// folder of the test's own, started and ended as the program does it.

#include "client/VantorClient.h"

#include "devices/ulvohost.h"
#include "devices/ulvonullaudiodevice.h"

#include "engine/preferences/locationcontrol.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/settingspath.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>

#include <map>
#include <string>

namespace clienttest
{

// XDG_DATA_HOME and XDG_MUSIC_DIR point into the folder while it lives.
class DataHome
{
public:
    DataHome()
        : m_oldData(qgetenv("XDG_DATA_HOME"))
        , m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_DATA_HOME", m_folder.file(QStringLiteral("data")).toUtf8());
        // The music folder (where the library lies) is the test's own too:
        // tests running side by side never share the user's library.
        m_folder.write(QStringLiteral("config/user-dirs.dirs"),
            "XDG_MUSIC_DIR=\"" + m_folder.file(QStringLiteral("Music")).toUtf8() + "\"\n");
        qputenv("XDG_CONFIG_HOME", m_folder.file(QStringLiteral("config")).toUtf8());
        if (QCoreApplication::instance())
            QCoreApplication::instance()->setProperty("Version", QStringLiteral("1.3.3"));
    }
    ~DataHome()
    {
        qputenv("XDG_DATA_HOME", m_oldData);
        restore("XDG_CONFIG_HOME", m_oldConfig);
    }

    QString userDataFolder() const { return m_folder.file(QStringLiteral("data/Trelmark/Solvane")); }
    QString stateFolder() const { return userDataFolder() + QStringLiteral("/State"); }
    QString stateFile() const { return stateFolder() + QLatin1Char('/') + VantorClient::kStateFileName; }

private:
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    testsupport::TempFolder m_folder;
    const QByteArray m_oldData;
    const QByteArray m_oldConfig;
    // Settings take the config folder once a process: a later home of the
    // same run must not write into an earlier one's (gone) folder.
    const testsupport::SettingsPathScope m_settingsPath { m_folder.file(QStringLiteral("config")) };
};

struct ClientRun {
    // `configuration`: keys under "/Configuration/" with their texts.
    // `channels`: the output channels of the device the host opens.
    // `network`: the exchange the client's networked features run over.
    explicit ClientRun(const DataHome& home, const std::map<std::string, std::string>& configuration = {},
        int channels = 2, const VantorClientSwitches& switches = {},
        ulvoNetworkExchange::AbstractNetwork* network = nullptr)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        for (const auto& [key, text] : configuration)
            map->registerProperty("/Configuration/" + key, StringTranslator::createInitialState(text, false), true);
        host = ulvo::refptr<ulvoHost>(
            new ulvoHost({ { "UserDataDir", home.userDataFolder().toStdString() } }, map.get(), false, true));
        host->init(QStringLiteral("1.3.3"));
        // Device changes take effect once the restoring reader is detached.
        map->setStateDeSerializer(nullptr);
        addDevice("Test Outputs", channels);
        choose("/Host/AudioDevices", QStringLiteral("Test Outputs"));
        client = ulvo::refptr<VantorClient>(
            new VantorClient(host.get(), map.get(), host->deviceManager(), network, nullptr, switches));
        client->init(nullptr);
        client->initEngine(nullptr);
        client->initAssignmentSystem();
        // What start-up does once everything is built.
        map->setStateDeSerializer(nullptr);
        map->updateObservers();
        host->setClient(client.get());
    }
    ~ClientRun() { end(); }

    void end()
    {
        if (!client)
            return;
        host->setClient(nullptr);
        client->prepareExit();
        client = {};
        host = {};
    }

    void addDevice(const std::string& name, int channels) const
    {
        host->deviceManager()->addAudioDevice(
            ulvo::refptr<ulvoAudioDevice>(new ulvoNullAudioDevice(name, channels, 0, true)));
        host->deviceListChanged();
    }
    ulvo::refptr<ulvoNullAudioDevice> device() const
    {
        return ulvo::refptr<ulvoNullAudioDevice>(
            dynamic_cast<ulvoNullAudioDevice*>(host->deviceManager()->currentAudioDevice()->mainAudioDevice().get()));
    }
    StringListTranslator* list(const char* path) const
    {
        return qobject_cast<StringListTranslator*>(map->findProperty(path)->translator().get());
    }
    void choose(const char* path, const QString& text) const { list(path)->setString(text); }

    ulvo::refptr<StateMap> map;
    ulvo::refptr<ulvoHost> host;
    ulvo::refptr<VantorClient> client;
};

} // namespace clienttest
