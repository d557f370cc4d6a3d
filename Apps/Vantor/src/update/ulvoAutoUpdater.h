#pragma once
// The update checker: the state node "AutoUpdate" under the main window's
// node ("/GUI/AutoUpdate/"). It reads the update feed from the feed address
// (or from a file), compares the newest release for this platform with the
// running version and publishes the outcome; the interface shows it and asks
// for checks, downloads and ignored versions through the trigger properties.
//
// "Updating" opens the release's web page in the browser (http and https
// pages only); nothing is downloaded or run. The feed address must be https,
// or http to this machine. The check at construction is quiet: without
// "AutoCheckForUpdates" nothing is requested.
//
// What the checker publishes is read-only for everybody else (the interface,
// peers). The ignored versions, the newest version seen, whether an update
// is available, the last check and the automatic-check switch are saved with
// the interface's state. Main thread only; feed files are read on the global
// thread pool.

#include "state/statenode.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

class QNetworkAccessManager;
class SimpleFilter;

class ulvoAutoUpdater : public QObject, public StateNode
{
    Q_OBJECT
public:
    static constexpr const char* kIgnoredUpdatesListSeparator = ",";
    // The platform whose entries of the feed are read.
    static constexpr const char* kPlatform = "linux";
    // A feed (from the server or a file) larger than this is refused.
    static constexpr int kMaxFeedBytes = 1024 * 1024;
    // A request that moves no bytes for this long ends with an error.
    static constexpr int kTransferTimeoutMs = 30000;

    ulvoAutoUpdater(const QString& applicationId, const QString& applicationDisplayName, const QString& currentVersion,
        const QString& repositoryVersion, const QString& updateServerUrl, const QString& defaultUpdateWebPage,
        ulvo::INode* parentNode, StateMap* stateMap, QObject* parent = nullptr);
    ~ulvoAutoUpdater() override;

    void stateChanged(Property* property) override;

    void setCurrentVersion(const QString& version);
    QString currentVersion() const { return m_currentVersion; }
    QString applicationDisplayName() const { return m_applicationDisplayName; }
    static bool versionStringValid(const QString& text);

    bool hasIgnoredUpdates() const;
    bool isUpdateIgnored(const QString& version) const;
    QString highestIgnoredUpdate() const;
    void ignoreUpdate(const QString& version);
    void mindUpdate(const QString& version);
    void setIgnoredUpdates(const QStringList& list);
    QStringList ignoredUpdates() const { return m_ignoredUpdates; }

    static bool is32Bit() { return false; }
    static bool is64Bit() { return true; }

    // A request is on its way.
    bool isChecking() const { return m_reply != nullptr; }

public slots:
    void checkForUpdates(bool quiet);
    void checkForUpdates(QString path);
    void checkForUpdates(const char* xmlData);

private slots:
    void requestFinished(QNetworkReply* reply);
    void onError(QNetworkReply::NetworkError code);

private:
    void onReadXMLFromFileFinished(QByteArray byteArray);
    void registerProperties();
    std::vector<ulvo::refptr<Property>> readOnlyProperties() const;
    void validateVersionState(const QString& version);
    bool parseUpdateXml(const QByteArray& bytes);
    void startRequest();
    // Forgets the pending request: no more of its signals arrive; with
    // `abort`, ends it first.
    void dropRequest(bool abort);
    // Ends a download that has grown beyond kMaxFeedBytes.
    void onDownloadProgress(qint64 received, qint64 total);

    void onCheckForUpdates();
    void onCheckForUpdatesQuiet();
    void onCancelUpdate();
    void onCheckFileForUpdates();
    void onDownloadUpdate();
    void onSkipUpdate();
    void onUnSkipUpdate();
    void onResetIgnoredUpdates();

    void setCheckingUpdateServer(bool on);
    void setUpdateAvailable(bool on);
    void setLatestVersionIgnored(bool on);
    void setHasIgnoredUpates(bool on);
    void setLastChecked(const QString& text);
    void setLastError(const QString& text);
    void setUpdateWebPageUrl(const QUrl& url);
    void setLatestVersion(const QString& text);
    void setUpdatesXML(const QByteArray& bytes);
    // Writes `state` into one of the read-only properties.
    void writeOwn(const ulvo::refptr<Property>& property, const State& state);
    void resetTrigger(const ulvo::refptr<Property>& property);
    void resetText(const ulvo::refptr<Property>& property);
    // The ignored-state switches after a change of the list.
    void updateIgnoredSwitches();
    QString latestVersion() const;

    const QString m_applicationId;
    const QString m_applicationDisplayName;
    QString m_currentVersion;
    const QString m_repositoryVersion;
    const QUrl m_updateServerUrl;
    const QUrl m_defaultUpdateWebPage;
    QNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_reply = nullptr;
    const ulvo::refptr<SimpleFilter> m_readOnlyFilter;
    QStringList m_ignoredUpdates;

    ulvo::refptr<Property> m_lastChecked;
    ulvo::refptr<Property> m_checkingUpdateServer;
    ulvo::refptr<Property> m_updateAvailable;
    ulvo::refptr<Property> m_cancelUpdate;
    ulvo::refptr<Property> m_checkForUpdates;
    ulvo::refptr<Property> m_checkForUpdatesQuiet;
    ulvo::refptr<Property> m_checkFileForUpdates;
    ulvo::refptr<Property> m_downloadUpdate;
    ulvo::refptr<Property> m_updateWebPageUrl;
    ulvo::refptr<Property> m_skipUpdate;
    ulvo::refptr<Property> m_unSkipUpdate;
    ulvo::refptr<Property> m_latestVersion;
    ulvo::refptr<Property> m_ignoredUpdatesList;
    ulvo::refptr<Property> m_ignoredUpdatesProperty;
    ulvo::refptr<Property> m_latestVersionIgnored;
    ulvo::refptr<Property> m_hasIgnoredUpdates;
    ulvo::refptr<Property> m_resetIgnoredUpdates;
    ulvo::refptr<Property> m_autoCheckForUpdates;
    ulvo::refptr<Property> m_updatesXML;
    ulvo::refptr<Property> m_lastError;
};
