#include "update/ulvoAutoUpdater.h"

#include "SecureEndpoint.h"
#include "update/UpdateFeed.h"

#include "library/libraryaccess/futureforward.h"

#include "state/bindings/qmlpropertyfilter.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/bytearraytranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/formatting.h"

#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{

State textState(const QString& text)
{
    return StringTranslator::createInitialState(text.toUtf8().toStdString(), false);
}

State switchState(bool on, const char* offText, const char* onText)
{
    return TwoStateTranslator::createInitialState(on, on, offText, onText, false);
}

State triggerState(const char* offText = "Idle", const char* onText = "Action")
{
    return ActionTriggerTranslator::createInitialState(false, false, offText, onText);
}

State listState(const QStringList& list)
{
    return StringListTranslator::createInitialState(0, 0, list, 0, false);
}

QString textOf(const ulvo::refptr<Property>& property)
{
    return property ? StringTranslator::stringFromState(property->state()) : QString();
}

bool switchOf(const ulvo::refptr<Property>& property)
{
    return property && TwoStateTranslator::getStateFromState(property->state());
}

bool triggered(const ulvo::refptr<Property>& property)
{
    return property && ActionTriggerTranslator::stateFromState(property->state()) == 1;
}

// True when `version` is newer than `than` (see compareVersions).
bool isNewer(const QString& version, const QString& than)
{
    return ulvoUtils::compare::compareVersions(than, version) > 0;
}

// The whole content of a feed file; empty when it is missing, unreadable or
// too large. Runs on a pool thread.
QByteArray readXmlFromFile(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray content = file.read(ulvoAutoUpdater::kMaxFeedBytes + 1);
    if (content.size() > ulvoAutoUpdater::kMaxFeedBytes) {
        qWarning() << "ULVOAutoUpdater: update file" << path << "is larger than" << ulvoAutoUpdater::kMaxFeedBytes
                   << "bytes";
        return QByteArray();
    }
    return content;
}

bool isWebPage(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

ulvoAutoUpdater::ulvoAutoUpdater(const QString& applicationId, const QString& applicationDisplayName,
    const QString& currentVersion, const QString& repositoryVersion, const QString& updateServerUrl,
    const QString& defaultUpdateWebPage, ulvo::INode* parentNode, StateMap* stateMap, QObject* parent)
    : QObject(parent)
    , StateNode(parentNode, "AutoUpdate", stateMap, parentNode != nullptr)
    , m_applicationId(applicationId)
    , m_applicationDisplayName(applicationDisplayName)
    , m_currentVersion(currentVersion)
    , m_repositoryVersion(repositoryVersion)
    , m_updateServerUrl(QUrl::fromUserInput(updateServerUrl))
    , m_defaultUpdateWebPage(QUrl::fromUserInput(defaultUpdateWebPage))
    , m_readOnlyFilter(new SimpleFilter(false))
{
    // Not a child: the manager goes in its own thread (see the destructor).
    m_network = new QNetworkAccessManager;
    registerProperties();
    validateVersionState(m_currentVersion);
    connect(m_network, &QNetworkAccessManager::finished, this, &ulvoAutoUpdater::requestFinished);
    checkForUpdates(true);
}

ulvoAutoUpdater::~ulvoAutoUpdater()
{
    // The properties stay in the tree; a later owner writes them.
    for (const ulvo::refptr<Property>& property : readOnlyProperties()) {
        if (property)
            property->removeFilter(m_readOnlyFilter.get());
    }
    m_network->disconnect(this);
    if (m_reply)
        m_reply->disconnect(this);
    // A pending reply goes with the manager.
    if (m_network->thread() == QThread::currentThread())
        delete m_network;
    else
        m_network->deleteLater();
}

void ulvoAutoUpdater::registerProperties()
{
    registerProperty("GitHashString", textState(m_repositoryVersion), 0);
    registerProperty("VersionString", textState(m_currentVersion), 0);
    m_lastChecked = registerProperty("LastChecked", textState(QString()), Listed);
    m_checkingUpdateServer = registerProperty("CheckingUpdateServer", switchState(false, "Idle", "Checking"), 0);
    m_updateAvailable = registerProperty("UpdateAvailable", switchState(false, "Not available", "Available"), Listed);
    m_cancelUpdate = registerProperty("CancelUpdate", triggerState(), Observe);
    m_checkForUpdates = registerProperty("CheckForUpdates", triggerState(), Observe);
    m_checkForUpdatesQuiet = registerProperty("CheckForUpdatesQuiet", triggerState(), Observe);
    m_checkFileForUpdates = registerProperty("CheckFileForUpdates", textState(QString()), Observe);
    m_downloadUpdate = registerProperty("DownloadUpdate", triggerState(), Observe);
    m_updateWebPageUrl = registerProperty("UpdateWebPageUrl", textState(m_defaultUpdateWebPage.toString()), 0);
    m_skipUpdate = registerProperty("SkipUpdate", textState(QString()), Observe);
    m_unSkipUpdate = registerProperty("UnSkipUpdate", textState(QString()), Observe);
    m_latestVersion = registerProperty("LatestVersion", textState(QString()), Listed);
    m_ignoredUpdatesList = registerProperty("IgnoredUpdatesList", textState(QString()), Listed);
    const QString savedList = textOf(m_ignoredUpdatesList);
    if (!savedList.isEmpty())
        m_ignoredUpdates = savedList.split(QLatin1String(kIgnoredUpdatesListSeparator));
    m_ignoredUpdatesProperty = registerProperty("IgnoredUpdates", listState(m_ignoredUpdates), 0);
    m_latestVersionIgnored = registerProperty("LatestVersionIgnored", switchState(false, "No", "Yes"), Listed);
    m_hasIgnoredUpdates = registerProperty("HasIgnoredUpdates", switchState(false, "No", "Yes"), Listed);
    m_resetIgnoredUpdates = registerProperty("ResetIgnoredUpdates", triggerState("", ""), Observe);
    // Off until the user asks for automatic checks.
    m_autoCheckForUpdates = registerProperty("AutoCheckForUpdates", switchState(false, "No", "Yes"), Listed | Observe);
    m_updatesXML = registerProperty("UpdatesXML", ByteArrayTranslator::createInitialState(), 0);
    m_lastError = registerProperty("LastError", textState(QString()), 0);

    for (const ulvo::refptr<Property>& property : readOnlyProperties()) {
        if (property)
            property->addFilter(m_readOnlyFilter.get());
    }
}

std::vector<ulvo::refptr<Property>> ulvoAutoUpdater::readOnlyProperties() const
{
    return { m_lastChecked, m_checkingUpdateServer, m_updateAvailable, m_updateWebPageUrl, m_latestVersion,
        m_ignoredUpdatesList, m_ignoredUpdatesProperty, m_latestVersionIgnored, m_hasIgnoredUpdates, m_updatesXML,
        m_lastError };
}

void ulvoAutoUpdater::stateChanged(Property* property)
{
    if (property == m_checkForUpdates.get())
        onCheckForUpdates();
    else if (property == m_checkForUpdatesQuiet.get())
        onCheckForUpdatesQuiet();
    else if (property == m_cancelUpdate.get())
        onCancelUpdate();
    else if (property == m_checkFileForUpdates.get())
        onCheckFileForUpdates();
    else if (property == m_downloadUpdate.get())
        onDownloadUpdate();
    else if (property == m_skipUpdate.get())
        onSkipUpdate();
    else if (property == m_unSkipUpdate.get())
        onUnSkipUpdate();
    else if (property == m_resetIgnoredUpdates.get())
        onResetIgnoredUpdates();
    // "AutoCheckForUpdates" is read when a quiet check starts.
}

// --- versions ---------------------------------------------------------------

bool ulvoAutoUpdater::versionStringValid(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d+(\\.\\d+)*$"));
    // \d would take other scripts' digits too; the numbers are ASCII.
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return pattern.match(text).hasMatch();
}

void ulvoAutoUpdater::setCurrentVersion(const QString& version)
{
    if (!versionStringValid(version) || !isNewer(version, m_currentVersion))
        return;
    m_currentVersion = version;
    validateVersionState(version);
}

QString ulvoAutoUpdater::latestVersion() const
{
    return textOf(m_latestVersion);
}

void ulvoAutoUpdater::validateVersionState(const QString& version)
{
    if (!versionStringValid(version))
        return;
    const QString latest = latestVersion();
    if (isNewer(version, m_currentVersion)) {
        // A version below the highest ignored one is never announced.
        if (!isNewer(highestIgnoredUpdate(), version) && isNewer(version, latest)) {
            setLatestVersion(version);
            setLatestVersionIgnored(isUpdateIgnored(version));
            setUpdateAvailable(true);
        }
        return;
    }
    if (latest.isEmpty() && version != m_currentVersion)
        return;
    if (!latest.isEmpty() && isNewer(latest, m_currentVersion))
        return;
    if (isNewer(version, latest)) {
        setLatestVersion(version);
        setLatestVersionIgnored(isUpdateIgnored(version));
    }
    setUpdateAvailable(false);
}

// --- ignored versions -------------------------------------------------------

bool ulvoAutoUpdater::hasIgnoredUpdates() const
{
    return !m_ignoredUpdates.isEmpty();
}

bool ulvoAutoUpdater::isUpdateIgnored(const QString& version) const
{
    return m_ignoredUpdates.contains(version);
}

QString ulvoAutoUpdater::highestIgnoredUpdate() const
{
    return m_ignoredUpdates.isEmpty() ? QString() : m_ignoredUpdates.last();
}

void ulvoAutoUpdater::ignoreUpdate(const QString& version)
{
    if (!versionStringValid(version))
        return;
    if (!m_ignoredUpdates.contains(version)) {
        QStringList list = m_ignoredUpdates;
        list.append(version);
        std::stable_sort(list.begin(), list.end(),
            [](const QString& a, const QString& b) { return ulvoUtils::compare::compareVersions(a, b) > 0; });
        setIgnoredUpdates(list);
    }
    updateIgnoredSwitches();
}

void ulvoAutoUpdater::mindUpdate(const QString& version)
{
    if (!versionStringValid(version))
        return;
    QStringList list = m_ignoredUpdates;
    list.removeAll(version);
    setIgnoredUpdates(list);
    updateIgnoredSwitches();
}

void ulvoAutoUpdater::setIgnoredUpdates(const QStringList& list)
{
    m_ignoredUpdates = list;
    writeOwn(m_ignoredUpdatesProperty, listState(list));
    writeOwn(m_ignoredUpdatesList, textState(list.join(QLatin1String(kIgnoredUpdatesListSeparator))));
}

void ulvoAutoUpdater::updateIgnoredSwitches()
{
    setLatestVersionIgnored(isUpdateIgnored(latestVersion()));
    setHasIgnoredUpates(hasIgnoredUpdates());
}

// --- checks -----------------------------------------------------------------

void ulvoAutoUpdater::checkForUpdates(bool quiet)
{
    if (quiet) {
        if (!switchOf(m_autoCheckForUpdates))
            return;
        dropRequest(true);
    } else if (m_reply) {
        return;
    }
    startRequest();
}

void ulvoAutoUpdater::checkForUpdates(QString path)
{
    if (path.isEmpty())
        return;
    // Deletes itself once the content is handed over.
    auto* forward
        = new ulvoUtils::future::FutureForward<QByteArray>({ this, &ulvoAutoUpdater::onReadXMLFromFileFinished });
    forward->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &readXmlFromFile, path));
}

void ulvoAutoUpdater::checkForUpdates(const char* xmlData)
{
    parseUpdateXml(QByteArray(xmlData));
}

void ulvoAutoUpdater::startRequest()
{
    if (!SecureEndpoint::isAllowed(m_updateServerUrl)) {
        qWarning().noquote() << "ULVOAutoUpdater: the update feed address" << SecureEndpoint::forLog(m_updateServerUrl)
                             << "is neither https nor on this machine";
        setLastError(QStringLiteral("The update feed address is neither https nor on this machine"));
        setCheckingUpdateServer(false);
        return;
    }
    QNetworkRequest request(m_updateServerUrl);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_network->get(request);
    if (!m_reply) {
        setLastError(QStringLiteral("QNetworkReply is null"));
        setCheckingUpdateServer(false);
        return;
    }
    connect(m_reply, &QNetworkReply::errorOccurred, this, &ulvoAutoUpdater::onError);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &ulvoAutoUpdater::onDownloadProgress);
    setCheckingUpdateServer(true);
}

void ulvoAutoUpdater::dropRequest(bool abort)
{
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    if (!reply)
        return;
    reply->disconnect(this);
    if (abort)
        reply->abort();
    reply->deleteLater();
}

void ulvoAutoUpdater::onDownloadProgress(qint64 received, qint64 total)
{
    if (received <= kMaxFeedBytes && total <= kMaxFeedBytes)
        return;
    qWarning() << "ULVOAutoUpdater: the update feed is larger than" << kMaxFeedBytes << "bytes";
    setLastError(QStringLiteral("The update feed is larger than %1 bytes").arg(kMaxFeedBytes));
    dropRequest(true);
    setCheckingUpdateServer(false);
}

void ulvoAutoUpdater::onError(QNetworkReply::NetworkError)
{
    if (!m_reply || sender() != m_reply)
        return;
    setLastError(m_reply->errorString());
    dropRequest(false);
    setCheckingUpdateServer(false);
}

void ulvoAutoUpdater::requestFinished(QNetworkReply* reply)
{
    if (!m_reply || reply != m_reply)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        setLastError(reply->errorString());
    } else {
        setLastError(QString());
        const QByteArray body = reply->read(kMaxFeedBytes + 1);
        if (body.size() > kMaxFeedBytes)
            setLastError(QStringLiteral("The update feed is larger than %1 bytes").arg(kMaxFeedBytes));
        else if (parseUpdateXml(body))
            setUpdatesXML(body);
    }
    dropRequest(false);
    setCheckingUpdateServer(false);
}

void ulvoAutoUpdater::onReadXMLFromFileFinished(QByteArray byteArray)
{
    if (!byteArray.isEmpty())
        parseUpdateXml(byteArray);
}

bool ulvoAutoUpdater::parseUpdateXml(const QByteArray& bytes)
{
    const UpdateFeed::Result feed = UpdateFeed::read(bytes, m_applicationId, QLatin1String(kPlatform));
    if (feed.error) {
        qWarning() << "ULVOAutoUpdater read error:" << feed.error->message << "at line:" << feed.error->line
                   << "column:" << feed.error->column;
        return false;
    }
    if (!feed.usable)
        return false;
    if (feed.release) {
        setUpdateWebPageUrl(feed.release->page ? QUrl::fromUserInput(*feed.release->page) : m_defaultUpdateWebPage);
        if (!feed.release->number.isEmpty())
            validateVersionState(feed.release->number);
    }
    setLastChecked(ulvoUtils::formatting::formatDate(QDateTime::currentDateTime(), QStringLiteral("ddd MMM d yyyy")));
    return true;
}

// --- requests through properties --------------------------------------------

void ulvoAutoUpdater::onCheckForUpdates()
{
    if (!triggered(m_checkForUpdates))
        return;
    checkForUpdates(false);
    resetTrigger(m_checkForUpdates);
}

void ulvoAutoUpdater::onCheckForUpdatesQuiet()
{
    if (!triggered(m_checkForUpdatesQuiet))
        return;
    checkForUpdates(true);
    resetTrigger(m_checkForUpdatesQuiet);
}

void ulvoAutoUpdater::onCancelUpdate()
{
    if (!triggered(m_cancelUpdate))
        return;
    dropRequest(true);
    setCheckingUpdateServer(false);
    resetTrigger(m_cancelUpdate);
}

void ulvoAutoUpdater::onCheckFileForUpdates()
{
    const QString path = textOf(m_checkFileForUpdates);
    if (path.isEmpty())
        return;
    checkForUpdates(path);
    resetText(m_checkFileForUpdates);
}

void ulvoAutoUpdater::onDownloadUpdate()
{
    if (!triggered(m_downloadUpdate))
        return;
    const QUrl page(textOf(m_updateWebPageUrl));
    // The page comes from the feed: only web pages reach the browser.
    if (isWebPage(page))
        QDesktopServices::openUrl(page);
    else if (page.isValid())
        qWarning().noquote() << "ULVOAutoUpdater: not opening" << SecureEndpoint::forLog(page)
                             << "- only http and https pages are opened";
    resetTrigger(m_downloadUpdate);
}

void ulvoAutoUpdater::onSkipUpdate()
{
    const QString version = textOf(m_skipUpdate);
    if (!versionStringValid(version))
        return;
    ignoreUpdate(version);
    resetText(m_skipUpdate);
}

void ulvoAutoUpdater::onUnSkipUpdate()
{
    const QString version = textOf(m_unSkipUpdate);
    if (!versionStringValid(version))
        return;
    mindUpdate(version);
    resetText(m_unSkipUpdate);
}

void ulvoAutoUpdater::onResetIgnoredUpdates()
{
    if (!triggered(m_resetIgnoredUpdates))
        return;
    setIgnoredUpdates(QStringList());
    setLatestVersionIgnored(false);
    setHasIgnoredUpates(false);
    resetTrigger(m_resetIgnoredUpdates);
}

// --- writers ----------------------------------------------------------------

void ulvoAutoUpdater::writeOwn(const ulvo::refptr<Property>& property, const State& state)
{
    if (!property)
        return;
    const SimpleFilter::Opening open(*m_readOnlyFilter);
    property->replace(state, true);
}

void ulvoAutoUpdater::resetTrigger(const ulvo::refptr<Property>& property)
{
    // Through the translator: the trigger keeps its texts.
    if (auto* trigger = property ? dynamic_cast<TwoStateTranslator*>(property->translator().get()) : nullptr)
        trigger->toggle(false);
}

void ulvoAutoUpdater::resetText(const ulvo::refptr<Property>& property)
{
    if (property)
        property->replace(textState(QString()), true);
}

void ulvoAutoUpdater::setCheckingUpdateServer(bool on)
{
    writeOwn(m_checkingUpdateServer, switchState(on, "Idle", "Checking"));
}

void ulvoAutoUpdater::setUpdateAvailable(bool on)
{
    writeOwn(m_updateAvailable, switchState(on, "Not available", "Available"));
}

void ulvoAutoUpdater::setLatestVersionIgnored(bool on)
{
    writeOwn(m_latestVersionIgnored, switchState(on, "No", "Yes"));
}

void ulvoAutoUpdater::setHasIgnoredUpates(bool on)
{
    writeOwn(m_hasIgnoredUpdates, switchState(on, "No", "Yes"));
}

void ulvoAutoUpdater::setLastChecked(const QString& text)
{
    writeOwn(m_lastChecked, textState(text));
}

void ulvoAutoUpdater::setLastError(const QString& text)
{
    writeOwn(m_lastError, textState(text));
}

void ulvoAutoUpdater::setUpdateWebPageUrl(const QUrl& url)
{
    writeOwn(m_updateWebPageUrl, textState(url.toString()));
}

void ulvoAutoUpdater::setLatestVersion(const QString& text)
{
    if (text.isEmpty() || versionStringValid(text))
        writeOwn(m_latestVersion, textState(text));
}

void ulvoAutoUpdater::setUpdatesXML(const QByteArray& bytes)
{
    if (!m_updatesXML)
        return;
    const State current = m_updatesXML->state();
    const bool unchanged = current.type() == ByteArrayTranslator::kStateType && current.size() == bytes.size()
        && (bytes.isEmpty() || std::memcmp(current.data(), bytes.constData(), bytes.size()) == 0);
    if (!unchanged)
        writeOwn(m_updatesXML, ByteArrayTranslator::createInitialState(bytes));
}
