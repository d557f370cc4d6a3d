#include "library/librarycontrol/devicescontroller.h"

#include "library/librarycontrol/devicefiltermodel.h"
#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/driveejection.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/librariancontrollertrackchangeobserver.h"
#include "library/librarycontrol/migrationprogressobserver.h"
#include "library/librarycontrol/networkshares.h"
#include "library/librarycontrol/zoneplayerinterface.h"
#include "library/preferences/librarypreferences.h"

#include "jobs/framework/jobcontroller.h"
#include "jobs/framework/jobmonitornode.h"
#include "jobs/framework/sequence.h"

#include "devices/ulvodevicehotplugger.h"

#include "network/nfs/ulvonfs.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/bytearraytranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

namespace
{

QString textAt(StateMap& map, const std::string& path)
{
    const ulvo::refptr<Property> property = map.findProperty(path);
    return property ? StringTranslator::stringFromState(property->state()) : QString();
}

bool isOnAt(StateMap& map, const std::string& path)
{
    const ulvo::refptr<Property> property = map.findProperty(path);
    return property && TwoStateTranslator::isTwoStateType(property->stateType())
        && TwoStateTranslator::getStateFromState(property->state());
}

// The local drives whose library is migrated: the ones shared with peers.
std::shared_ptr<QAbstractItemModel> localMigratedDrives(DeviceModel* model)
{
    return std::make_shared<DeviceFilterModel>(model,
        DeviceFilterModel::Filter {
            { DeviceModel::IsLocalRole, QVariant(true) }, { DeviceModel::IsMigratedRole, QVariant(true) } });
}

Q_LOGGING_CATEGORY(log_devices_model, "ulvo.vantor.database.model")

// Whether `path` is `drive` or lies below it (case-sensitive, "/" boundary).
bool isOnDrive(const QString& path, const QString& drive)
{
    if (drive.isEmpty() || !path.startsWith(drive))
        return false;
    return path.size() == drive.size() || drive.endsWith(QLatin1Char('/')) || path.at(drive.size()) == QLatin1Char('/');
}

// The drive a path on it names: the root the path utilities know, or the
// path itself where they know none.
QString driveOf(const QString& path)
{
    const QString root = ulvoUtils::path::getRootFromPath(path);
    return root == QLatin1String("/") ? QDir::cleanPath(path) : root;
}

template <class T> T* translatorOf(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& holder)
{
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(holder.get());
}

State twoState(bool on, const char* offText, const char* onText)
{
    return TwoStateTranslator::createInitialState(on, on, offText, onText, true);
}

} // namespace

// Rejects every change except while the controller writes (open).
class DevicesController::WriteFilter : public Property::Filter
{
public:
    bool checkStateOperation(StateChannel::MessageType, const State&) override
    {
        return m_open.load(std::memory_order_acquire);
    }
    void setOpen(bool open) { m_open.store(open, std::memory_order_release); }

private:
    std::atomic<bool> m_open { false };
};

DevicesController::DevicesController(QObject* parent)
    : QObject(parent)
    , StateNode(nullptr, "DevicesController", nullptr, false)
    , m_deviceModel(new DeviceModel(this))
    , m_localMigratedDeviceModel(localMigratedDrives(m_deviceModel))
{
}

DevicesController::DevicesController(StateNode* parentNode, StateMap* map, LibrarianController* librarianController,
    std::shared_ptr<librarian::Librarian> librarian, const ulvo::weakptr<JobController>& jobController,
    const ulvo::refptr<ulvoNfs>& nfs, QObject* parent)
    : QObject(parent)
    , StateNode(parentNode, "DevicesController", map, parentNode != nullptr)
    , m_deviceModel(new DeviceModel(
          librarianController ? librarianController->preferences().find(LibraryPreference::Player) : nullptr, this))
    , m_localMigratedDeviceModel(localMigratedDrives(m_deviceModel))
    , m_librarianController(librarianController)
    , m_librarian(librarian)
    , m_jobController(jobController)
    , m_nfs(nfs)
{
    m_deviceModel->setObjectName(QStringLiteral("DeviceModel"));
    registerProperties(map);
    if (librarianController) {
        const QString current = librarianController->currentDevicePath();
        if (!current.isEmpty())
            setCurrentDeviceText(current);
        connect(librarianController, &LibrarianController::currentDeviceChanged, this,
            [this](const QString&, const QString& currentPath) { setCurrentDeviceText(currentPath); });
        m_zvxPreference = librarianController->preferences().property(LibraryPreference::Zvx7000Compatibility);
        if (m_zvxPreference)
            m_zvxPreference->addObserver(this);
    }
    connect(m_deviceModel, &QAbstractItemModel::rowsInserted, this, &DevicesController::onDeviceModelRowsInserted);
    connect(m_deviceModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        &DevicesController::onDeviceModelRowsAboutToBeRemoved);
    if (map && Configuration::isEmbedded(map)) {
        connect(m_deviceModel, &DeviceModel::networkDrivesChanged, this, &DevicesController::onNetworkDrivesChanged);
        // The players' shares join the list.
        if (nfs) {
            m_deviceModel->setNetworkShares(std::make_shared<NfsNetworkShares>(nfs));
            connect(nfs.get(), &ulvoNfs::hostsChanged, m_deviceModel, &DeviceModel::updateNetworkDrives);
        }
    }
    connect(m_deviceModel, &QAbstractItemModel::rowsInserted, this, [this] { updateMaxima(); });
    connect(m_deviceModel, &QAbstractItemModel::rowsRemoved, this, [this] { updateMaxima(); });
    connect(m_deviceModel, &QAbstractItemModel::modelReset, this, [this] { updateMaxima(); });
}

void DevicesController::registerProperties(StateMap* map)
{
    if (!map)
        return;
    const auto filtered = [this](const ulvo::refptr<Property>& property, WriteFilter*& slot) {
        if (!slot) {
            m_filters.emplace_back(new WriteFilter);
            slot = m_filters.back().get();
        }
        if (property)
            property->addFilter(slot);
    };
    const auto text = [] { return StringTranslator::createInitialState(std::string(), false); };
    const auto list
        = [](const QStringList& entries) { return StringListTranslator::createInitialState(0, 0, entries, 0, false); };
    m_ejectionInProgress = registerProperty("EjectionInProgress", twoState(false, "No", "Yes"), 0);
    m_ejectionBlocker = registerProperty("EjectionBlocker", IntegerTranslator::createInitialState(0, 0, 65535), 0);
    m_nameOfDeviceBeingEjected = registerProperty("NameOfDeviceBeingEjected", text(), 0);
    m_cancelEjection = registerProperty(
        "CancelEjection", ActionTriggerTranslator::createInitialState(false, false, "-", "+"), Observe);
    m_forceEjection = registerProperty("ForceEjection", twoState(false, "Off", "On"), 0);
    m_ejectionFailed = registerProperty("EjectionFailed", twoState(false, "No", "Yes"), Observe);
    // Written by the ejection job as it gives up: why the drive did not unmount.
    (void)registerProperty("EjectionFailureReason", text(), 0);
    m_ejectionRollback = registerProperty("EjectionRollbackInProgress", twoState(false, "No", "Yes"), 0);
    (void)registerProperty("InitiallySelectCollectionDrives", twoState(true, "No", "Yes"), Listed);
    m_deviceSlots = registerProperty("DeviceSlots", list({}), 0);
    m_devices = registerProperty("Devices", list({}), 0);
    // The recorder observes this list (embedded configurations).
    m_recordingDevices = registerProperty("RecordingDevices", list({ QString::fromLatin1(kDevicePathNone) }), 0);
    // The ejection job reads the current device from here (and empties it
    // when that device goes); written from outside it changes nothing.
    m_currentDevice = registerProperty("CurrentDevice", text(), Observe);
    m_currentDeviceNetworkPath = registerProperty("CurrentDeviceNetworkPath", text(), Observe);
    m_currentDeviceName = registerProperty("CurrentDeviceName", text(), 0);
    m_currentDeviceArtwork = registerProperty("CurrentDeviceArtwork", ByteArrayTranslator::createInitialState(), 0);
    m_currentDeviceType = registerProperty("CurrentDeviceType", text(), 0);
    filtered(m_currentDeviceType, m_typeFilter);
    m_hasUsb = registerProperty("HasUsbDeviceConnected", twoState(false, "", ""), 0);
    filtered(m_hasUsb, m_mediaFilter);
    m_hasSd = registerProperty("HasSDCardConnected", twoState(false, "", ""), 0);
    filtered(m_hasSd, m_mediaFilter);
    m_selectDevice
        = registerProperty("SelectDevice", ActionTriggerTranslator::createInitialState(false, false, "", ""), Observe);
    m_isSelectingDevice = registerProperty("IsSelectingDevice", twoState(false, "", ""), 0);
    filtered(m_isSelectingDevice, m_selectingFilter);
    m_selectDatabaseSource = map->getProperty("/GUI/SelectDatabaseSource");
    m_deviceEjectSelectionIndex
        = registerProperty("DeviceEjectSelectionIndex", IntegerTranslator::createInitialState(0, 0, 0), 0);
    m_ejectDevice
        = registerProperty("EjectDevice", ActionTriggerTranslator::createInitialState(false, false, "", ""), Observe);
    m_deviceSourceSelectionIndex
        = registerProperty("DeviceSourceSelectionIndex", IntegerTranslator::createInitialState(0, 0, 0), 0);
    m_checkFileForUpdates = map->getProperty("/GUI/AutoUpdate/CheckFileForUpdates");
    m_updatesXML = map->getProperty("/GUI/AutoUpdate/UpdatesXML");
    if (m_updatesXML) {
        ulvo::refptr<Translator> holder;
        const auto* bytes = translatorOf<ByteArrayTranslator>(m_updatesXML, holder);
        m_updatesXMLSet = bytes && m_updatesXML->state().size() > 0;
        m_updatesXML->addObserver(this);
    }
    // A new player number is shown on the local drives' rows.
    if (m_librarianController)
        m_playerPreference = m_librarianController->preferences().property(LibraryPreference::Player);
    if (m_playerPreference)
        m_playerPreference->addObserver(this);
    (void)registerProperty("RemoteDeckPickerContext", IntegerTranslator::createInitialState(0, 0, 2), 0);
    (void)registerProperty("RemoteDeckPickerSelectionIndex", IntegerTranslator::createInitialState(0, 0, 0), 0);
    (void)registerProperty(
        "RemoteDeckPickerSelected", ActionTriggerTranslator::createInitialState(false, false, "", ""), 0);
    (void)registerProperty("RemoteDeckPickerInformation", text(), 0);
}

void DevicesController::updateMaxima()
{
    setMaximum(m_deviceSourceSelectionIndex, numberOfDevices());
    int ejectable = 0;
    for (int row = 0; row < m_deviceModel->rowCount(); ++row)
        if (m_deviceModel->data(m_deviceModel->index(row), DeviceModel::IsEjectableRole).toBool())
            ++ejectable;
    setMaximum(m_deviceEjectSelectionIndex, ejectable);
}

void DevicesController::setMaximum(const ulvo::refptr<Property>& property, int count)
{
    ulvo::refptr<Translator> holder;
    if (auto* integer = translatorOf<IntegerTranslator>(property, holder))
        integer->setMaximum(std::max(0, count - 1));
}

void DevicesController::setOn(const ulvo::refptr<Property>& property, bool on)
{
    if (property && TwoStateTranslator::isTwoStateType(property->stateType()))
        if (auto* twoState = qobject_cast<TwoStateTranslator*>(property->translator().get()))
            twoState->toggle(on);
}

bool DevicesController::isOn(const ulvo::refptr<Property>& property) const
{
    if (!property)
        return false;
    // A trigger's state has its own type.
    if (property->stateType() == ActionTriggerTranslator::kStateType)
        return ActionTriggerTranslator::stateFromState(property->state()) == 1;
    return TwoStateTranslator::isTwoStateType(property->stateType())
        && TwoStateTranslator::getStateFromState(property->state());
}

void DevicesController::setText(const ulvo::refptr<Property>& property, const QString& text)
{
    ulvo::refptr<Translator> holder;
    if (auto* string = translatorOf<StringTranslator>(property, holder))
        if (string->string() != text)
            string->setString(text);
}

int DevicesController::intValue(const ulvo::refptr<Property>& property) const
{
    return property && property->stateType() == IntegerTranslator::kStateType
        ? IntegerTranslator::getValueFromState(property->state())
        : 0;
}

QString DevicesController::rowText(int row, int role) const
{
    return m_deviceModel->data(m_deviceModel->index(row), role).toString();
}

void DevicesController::setCurrentDeviceText(const QString& path)
{
    const ulvo::refptr<Translator> translator
        = m_currentDevice ? m_currentDevice->translator() : ulvo::refptr<Translator>();
    if (auto* text = qobject_cast<StringTranslator*>(translator.get()))
        text->setString(path);
    // The profiles read the name as soon as the path changes.
    updateCurrentDeviceName(path);
}

QModelIndex DevicesController::getDeviceModelIndexByPath(const QString& path) const
{
    const int row = m_deviceModel ? m_deviceModel->rowOf(path) : -1;
    return row >= 0 ? m_deviceModel->index(row) : QModelIndex();
}

void DevicesController::deviceIsCorrupted(const QString& path)
{
    if (m_deviceModel)
        m_deviceModel->setCorrupted(path, true);
}

QString DevicesController::getCurrentDevicePath() const
{
    return m_librarianController ? m_librarianController->currentDevicePath() : QString();
}

std::shared_ptr<librarian::Device> DevicesController::getCurrentDevice() const
{
    const QString path = getCurrentDevicePath();
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (path.isEmpty() || !librarian || m_deviceModel->rowOf(path) < 0)
        return nullptr;
    const QByteArray bytes = path.toUtf8();
    return librarian->getDeviceByPath(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

int DevicesController::getCurrentDeviceIndex() const
{
    const QString path = getCurrentDevicePath();
    if (path.isEmpty())
        return -1;
    ulvo::refptr<Translator> holder;
    const auto* list = translatorOf<StringListTranslator>(m_devices, holder);
    return list ? static_cast<int>(list->getQStringList().indexOf(path)) : -1;
}

bool DevicesController::isCurrentDeviceAvailable() const
{
    const QString path = getCurrentDevicePath();
    return !path.isEmpty() && m_deviceModel->rowOf(path) >= 0;
}

int DevicesController::numberOfDevices() const
{
    return m_deviceModel->rowCount();
}

bool DevicesController::isDeviceMountable(const QString& path) const
{
    return m_deviceModel->isDeviceMountable(path);
}

bool DevicesController::isDeviceMigrated(const QString& path) const
{
    return m_deviceModel->isDeviceMigrated(path);
}

void DevicesController::updateIsMediaConnected()
{
    updateDevicesList();
    bool usb = false;
    bool sd = false;
    for (int row = 0; row < m_deviceModel->rowCount() && !(usb && sd); ++row) {
        const int type = m_deviceModel->data(m_deviceModel->index(row), DeviceModel::TypeRole).toInt();
        usb = usb || type == ulvoDeviceHotPlugger::USB;
        sd = sd || type == ulvoDeviceHotPlugger::SD;
    }
    m_isMediaConnected = m_librarianController && !m_librarianController->ejectableDrivePaths().isEmpty();
    setMediaFlags(usb, sd);
}

void DevicesController::setMediaFlags(bool usb, bool sd)
{
    if (!m_mediaFilter)
        return;
    m_mediaFilter->setOpen(true);
    if (isOn(m_hasUsb) != usb)
        setOn(m_hasUsb, usb);
    if (isOn(m_hasSd) != sd)
        setOn(m_hasSd, sd);
    m_mediaFilter->setOpen(false);
}

void DevicesController::setCurrentDeviceType(const QString& text)
{
    if (!m_typeFilter)
        return;
    m_typeFilter->setOpen(true);
    setText(m_currentDeviceType, text);
    m_typeFilter->setOpen(false);
}

void DevicesController::setIsSelectingDevice(bool selecting)
{
    if (!m_selectingFilter)
        return;
    m_selectingFilter->setOpen(true);
    if (isOn(m_isSelectingDevice) != selecting)
        setOn(m_isSelectingDevice, selecting);
    m_selectingFilter->setOpen(false);
}

void DevicesController::setJobMakers(JobMakers makers)
{
    m_jobMakers = std::move(makers);
}

void DevicesController::setForeignImport(ForeignImport import)
{
    m_foreignImport = std::move(import);
}

void DevicesController::stateChanged(Property* property)
{
    if (QThread::currentThread() != thread()) {
        const ulvo::refptr<Property> held(property);
        // The interface presses an action on and off again at once: the
        // press is taken as it is told, a queued call would read it off.
        const bool cancel = property && property == m_cancelEjection.get() && isOn(m_cancelEjection);
        QMetaObject::invokeMethod(
            this,
            [this, held, cancel] {
                if (cancel)
                    cancelEjection();
                else
                    stateChanged(held.get());
            },
            Qt::QueuedConnection);
        return;
    }
    if (!property)
        return;
    if (property == m_selectDevice.get()) {
        onSelectDeviceChanged();
    } else if (property == m_ejectDevice.get()) {
        onEjectDeviceChanged();
    } else if (property == m_playerPreference.get()) {
        m_deviceModel->updatePlayerNumberForLocalDrives();
    } else if (property == m_updatesXML.get()) {
        // The state tree cannot tell an empty feed from none: the feed
        // counts as stored once it held bytes.
        ulvo::refptr<Translator> holder;
        auto* feed = translatorOf<ByteArrayTranslator>(m_updatesXML, holder);
        if (!feed || (!m_updatesXMLSet && feed->getByteArray().isEmpty()))
            return;
        m_updatesXMLSet = true;
        const int rows = numberOfDevices();
        writeUpdatesXMLToDevices(0, std::max(0, rows - 1));
    } else if (property == m_cancelEjection.get()) {
        if (isOn(m_cancelEjection))
            cancelEjection();
    } else if (property == m_ejectionFailed.get()) {
        if (isOn(m_ejectionFailed))
            m_ejectAll = false;
    } else if (property == m_zvxPreference.get()) {
        onZvx7000CompatilitiyChanged();
    }
}

void DevicesController::cancelEjection()
{
    setOn(m_cancelEjection, false);
    QSharedPointer<ThreadWeaver::JobInterface> running;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        running = m_ejectJob;
        // The job clears its abort under this lock before it goes.
        if (!running && m_ejectionAbort)
            m_ejectionAbort();
    }
    if (running)
        running->requestAbort();
}

void DevicesController::setEjectionAbort(std::function<void()> abort)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ejectionAbort = std::move(abort);
}

void DevicesController::onSelectDeviceChanged()
{
    if (!isOn(m_selectDevice))
        return;
    const int row = intValue(m_deviceSourceSelectionIndex);
    const QString path = row >= 0 && row < numberOfDevices() ? rowText(row, DeviceModel::PathRole) : QString();
    changeCurrentDevice(path);
    setOn(m_selectDevice, false);
}

void DevicesController::changeCurrentDevice(const QString& path)
{
    if (!path.isEmpty() && !(m_deviceModel->isDeviceMountable(path) && m_deviceModel->isDeviceMigrated(path)))
        return;
    const QString current = getCurrentDevicePath();
    if (path == current) {
        loadUserProfile();
        return;
    }
    if (m_librarianController && m_librarianController->isChangingDevices())
        return;
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!jobs || !m_jobMakers.switchDevice)
        return;
    ThreadWeaver::JobInterface* job = m_jobMakers.switchDevice(current, path);
    if (!job)
        return;
    setIsSelectingDevice(true);
    m_switchBeacon = jobs->enqueueJob(
        job, QStringLiteral("Device Switch"), QString::fromLatin1(JobController::kIconDefault), false, true);
    if (m_switchBeacon)
        connect(
            m_switchBeacon.data(), &JobEndBeacon::done, this,
            [this, current, path] {
                m_switchBeacon.clear();
                onCurrentDeviceJobFinished(current, path);
            },
            Qt::QueuedConnection);
}

void DevicesController::onCurrentDeviceJobFinished(const QString& from, const QString& to)
{
    const QString now = getCurrentDevicePath();
    // A refused or aborted switch leaves the current device as it was.
    const bool same = now != to || from == to;
    if (m_librarianController && !same)
        m_librarianController->onDevicesChanged();
    if (!same) {
        checkCurrentDeviceIsReadOnly();
        setCurrentDeviceText(now);
        QString networkPath;
        if (now.startsWith(QString::fromLatin1(ulvoNfs::kUrlPrefix))) {
            networkPath = now;
        } else {
            const ulvo::refptr<StateMap> map = stateMap();
            const QString id = map ? textAt(*map, "/Network/NetworkId") : QString();
            const int index = getCurrentDeviceIndex();
            networkPath = QString::fromLatin1(ulvoNfs::kUrlPrefix) + id.mid(1, std::max(0, id.size() - 2))
                + QLatin1Char('/')
                + (index >= 0 ? rowText(m_deviceModel->rowOf(now), DeviceModel::ShortNameRole) : QString());
        }
        setText(m_currentDeviceNetworkPath, networkPath);
    }
    if (!now.isEmpty() && !QFileInfo::exists(now)) {
        (void)updateDeviceModel();
        changeCurrentDevice(QString());
        return;
    }
    updateCurrentDeviceName();
    const int index = getCurrentDeviceIndex();
    if (same) {
        setIsSelectingDevice(false);
        loadUserProfile();
        setOn(m_ejectionRollback, false);
        return;
    }
    if (index >= 0) {
        const int type
            = m_deviceModel->data(m_deviceModel->index(m_deviceModel->rowOf(now)), DeviceModel::TypeRole).toInt();
        const QMetaEnum types = QMetaEnum::fromType<ulvoDeviceHotPlugger::DeviceType>();
        const char* name = types.valueToKey(type);
        setCurrentDeviceType(name ? QString::fromLatin1(name) : QString());
        onCratesModelUpdated();
        onPlaylistsModelUpdated();
        onHistorylistsModelUpdated();
        updateFileSystemModel();
        updatePrepareListModel();
        enqueueHistoryList(now);
    } else {
        updateFileSystemModel();
        updatePrepareListModel();
        resetSelectedLists();
        setCurrentDeviceType(QString());
    }
    updateCurrentDeviceArtwork();
    updateIsMediaConnected();
    updateCurrentDeviceIfNotSet();
    setIsSelectingDevice(false);
    loadUserProfile();
    setOn(m_ejectionRollback, false);
}

void DevicesController::updateCurrentDeviceIfNotSet()
{
    if (getCurrentDevicePath().isEmpty() || isCurrentDeviceAvailable())
        return;
    changeCurrentDevice(QString());
    if (m_selectDatabaseSource && TwoStateTranslator::isTwoStateType(m_selectDatabaseSource->stateType())
        && !isOn(m_selectDatabaseSource))
        setOn(m_selectDatabaseSource, true);
}

void DevicesController::onNetworkDrivesChanged()
{
    updateIsMediaConnected();
    updateCurrentDeviceIfNotSet();
}

void DevicesController::updateCurrentDeviceName()
{
    updateCurrentDeviceName(getCurrentDevicePath());
}

void DevicesController::updateCurrentDeviceName(const QString& path)
{
    const int row = path.isEmpty() ? -1 : m_deviceModel->rowOf(path);
    QString name = row >= 0 ? rowText(row, DeviceModel::ShortNameRole) : QString();
    // A drive the device list does not show yet goes by its folder's name.
    if (name.isEmpty() && !path.isEmpty())
        name = QFileInfo(path).fileName();
    setText(m_currentDeviceName, name);
}

void DevicesController::checkCurrentDeviceIsReadOnly()
{
    const QString path = getCurrentDevicePath();
    const int row = path.isEmpty() ? -1 : m_deviceModel->rowOf(path);
    if (row >= 0 && m_deviceModel->data(m_deviceModel->index(row), DeviceModel::ReadOnlyRole).toBool())
        emit currentDeviceIsReadOnly(rowText(row, DeviceModel::ShortNameRole));
}

void DevicesController::updateCurrentDeviceArtwork()
{
    ulvo::refptr<Translator> holder;
    auto* artwork = translatorOf<ByteArrayTranslator>(m_currentDeviceArtwork, holder);
    if (!artwork)
        return;
    QByteArray bytes;
    if (const std::shared_ptr<librarian::Device> device = getCurrentDevice()) {
        const QString drive = QString::fromStdString(device->getPath());
        QString file = drive + QLatin1Char('/') + QString::fromStdString(librarian::Librarian::kLibraryDirectory)
            + QLatin1Char('/') + QString::fromLatin1(kDeviceArtworkFileName);
        if (!librarian::Librarian::isNetworkPath(drive.toStdString()))
            file = QDir::cleanPath(file);
        QFile logo(file);
        // A drive's file is outside input: bounded in bytes and in pixels.
        if (logo.size() <= kMaxArtworkBytes && logo.open(QIODevice::ReadOnly)) {
            const QByteArray read = logo.read(kMaxArtworkBytes + 1);
            QImageReader image(file);
            const QSize size = image.size();
            if (read.size() <= kMaxArtworkBytes
                && (!size.isValid() || (size.width() <= kMaxArtworkSide && size.height() <= kMaxArtworkSide)))
                bytes = read;
            else
                qCWarning(log_devices_model) << "DevicesController: the artwork is too large:" << file;
        } else if (logo.exists()) {
            qCWarning(log_devices_model) << "DevicesController: the artwork is too large or unreadable:" << file;
        }
    }
    if (artwork->getByteArray() != bytes)
        artwork->setByteArray(bytes);
}

void DevicesController::loadUserProfile()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (getCurrentDevicePath().isEmpty() || !map)
        return;
    const ulvo::refptr<Property> ask = map->findProperty("/GUI/AskToLoadProfile");
    if (ask && ask->stateType() == ActionTriggerTranslator::kStateType)
        setOn(ask, true);
}

void DevicesController::autoSelectDevice()
{
    if (m_autoSelectTimer)
        return;
    m_autoSelectTimer = new QTimer(this);
    m_autoSelectTimer->setSingleShot(true);
    m_autoSelectTimer->setTimerType(Qt::CoarseTimer);
    connect(m_autoSelectTimer, &QTimer::timeout, this, [this] {
        m_autoSelectionDone = true;
        const ulvo::refptr<StateMap> map = stateMap();
        if (map && Configuration::autoSelectSingleSource(map.get()) && numberOfDevices() == 1)
            changeCurrentDevice(rowText(0, DeviceModel::PathRole));
    });
    m_autoSelectTimer->start(kMsBeforeDeviceAutoSelectionOnStartup);
}

void DevicesController::onDeviceModelRowsInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    writeUpdatesXMLToDevices(first, last);
    for (int row = first; row <= last; ++row)
        emit deviceAdded(rowText(row, DeviceModel::PathRole));
}

void DevicesController::onDeviceModelRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    for (int row = first; row <= last; ++row) {
        const QString path = rowText(row, DeviceModel::PathRole);
        if (!path.isEmpty())
            emit deviceRemoved(path);
    }
}

QString DevicesController::versionFilePath(const QString& drivePath)
{
    return QDir::cleanPath(drivePath + QLatin1Char('/')
        + QString::fromStdString(librarian::Librarian::kLibraryDirectory) + QLatin1Char('/')
        + QString::fromLatin1(kDeviceVersionFileName));
}

void DevicesController::writeUpdatesXMLToDevices(int first, int last)
{
    ulvo::refptr<Translator> holder;
    auto* feed = translatorOf<ByteArrayTranslator>(m_updatesXML, holder);
    if (last < first || !feed || !m_updatesXMLSet)
        return;
    QByteArray bytes = feed->getByteArray();
    if (bytes.isNull())
        bytes = QByteArray("");
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_deviceModel->index(row);
        if (!index.isValid() || m_deviceModel->data(index, DeviceModel::TypeRole).toInt() == DeviceModel::kNetworkType)
            continue;
        (void)writeUpdatesXMLToDevice(bytes, m_deviceModel->data(index, DeviceModel::PathRole).toString());
    }
}

bool DevicesController::writeUpdatesXMLToDevice(const QByteArray& bytes, const QString& drivePath)
{
    if (bytes.isNull() || drivePath.isEmpty())
        return false;
    const QString path = versionFilePath(drivePath);
    // The library folder is not made: a drive without one gets no file.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        qWarning() << "DevicesController unable open version file:" << path << "reason:"
                   << "no library folder";
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "DevicesController unable open version file:" << path << "reason:" << file.errorString();
        return false;
    }
    const qint64 written = file.write(bytes);
    const bool committed = file.commit();
    if (written != bytes.size() || !committed || written <= 0) {
        qWarning() << "DevicesController unable to write version file:" << path << "reason:" << file.errorString();
        // An empty feed is still committed as an empty file; only a full
        // write of a feed with bytes counts as written.
        return false;
    }
    return true;
}

void DevicesController::checkCurrentDeviceForFirmwareUpdate()
{
    if (const std::shared_ptr<librarian::Device> device = getCurrentDevice())
        checkDeviceForFirmwareUpdate(QString::fromStdString(device->getPath()));
}

void DevicesController::checkAllDevicesForFirmwareUpdate()
{
    for (int row = 0; row < numberOfDevices(); ++row)
        checkDeviceForFirmwareUpdate(rowText(row, DeviceModel::PathRole));
}

void DevicesController::setDatabaseUpgradeJobMaker(DatabaseUpgradeJobMaker maker)
{
    m_upgradeJobMaker = std::move(maker);
}

void DevicesController::onNewDevicesFound(const std::vector<std::shared_ptr<librarian::Device>>& devices)
{
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!jobs || !m_upgradeJobMaker)
        return;
    for (const std::shared_ptr<librarian::Device>& device : devices) {
        if (!device)
            continue;
        const QString path = QString::fromStdString(device->getPath());
        QString name = m_deviceModel->getDeviceName(path);
        if (name.isEmpty() && m_librarianController)
            name = m_librarianController->deviceName(path);
        QString title = QStringLiteral("Upgrading database");
        if (!name.isEmpty())
            title += QStringLiteral(" of %1").arg(name);
        ThreadWeaver::JobInterface* job = m_upgradeJobMaker(device, title);
        if (!job) {
            // Nothing to upgrade (no library of this program on the drive):
            // another program's export on it is offered at once.
            requestRekordBoxImport(path);
            continue;
        }
        (void)jobs->enqueueJob(job, title, QString::fromLatin1(JobController::kIconDefault), false, false);
        m_upgradeTitles.append(title);
    }
}

QStringList DevicesController::queuedUpgradeTitles() const
{
    return m_upgradeTitles;
}

DevicesController::~DevicesController()
{
    if (m_updatesXML)
        m_updatesXML->removeObserver(this);
    if (m_zvxPreference)
        m_zvxPreference->removeObserver(this);
    if (m_playerPreference)
        m_playerPreference->removeObserver(this);
    for (const ulvo::refptr<WriteFilter>& filter : m_filters)
        filter->unregister();
}

bool DevicesController::isDeviceBeingEjected(const QString& path) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ejectPath.isEmpty() && isOnDrive(path, m_ejectPath))
        return true;
    for (const QString& drive : m_ejecting)
        if (isOnDrive(path, drive))
            return true;
    return false;
}

bool DevicesController::isEjecting() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return !m_ejectJob.isNull();
}

void DevicesController::setDeviceBeingEjected(const QString& drivePath, bool beingEjected)
{
    const QString drive = driveOf(drivePath);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (beingEjected == m_ejecting.contains(drive))
            return;
        if (beingEjected)
            m_ejecting.insert(drive);
        else
            m_ejecting.remove(drive);
    }
    // No recording starts on a drive that is going away. The ejection runs
    // on a job thread; the list and the model belong to this thread.
    if (QThread::currentThread() == thread())
        updateRecordingDevices();
    else
        QMetaObject::invokeMethod(
            this, [this] { updateRecordingDevices(); }, Qt::QueuedConnection);
}

void DevicesController::setBlockerSources(BlockerSources sources)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_sources = std::move(sources);
}

int DevicesController::isDeviceBlocked(const QString& path) const
{
    BlockerSources sources;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        sources = m_sources;
    }
    QString recordingTarget;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        recordingTarget = m_recordingTarget;
    }
    const QString root = driveOf(path);
    int bits = 0;
    if (sources.stateMap)
        for (unsigned deck = 1; deck <= sources.numberOfDecks && !(bits & kLoadedOnDeck); ++deck)
            if (LibrarianController::isPathSubPathOf(
                    textAt(*sources.stateMap, "/Engine/Deck" + std::to_string(deck) + "/Track/TrackName"), root))
                bits |= kLoadedOnDeck;
    if (sources.zonePlayer && LibrarianController::isPathSubPathOf(sources.zonePlayer->currentTrackPath(), root))
        bits |= kLoadedOnDeck;
    if (sources.jobController
        && (sources.jobController->isDriveInUse(root) || sources.jobController->isAnyDriveInUse()))
        bits |= kUsedByJob;
    if (sources.analysisUsesDrive && sources.analysisUsesDrive(root))
        bits |= kAnalysed;
    if (sources.stateMap && sources.recordingDestination
        && isOnAt(*sources.stateMap, "/Engine/Mixer/Main/Recorder/Active")
        && LibrarianController::isPathSubPathOf(sources.recordingDestination(), root))
        bits |= kRecordedTo;
    if (sources.stateMap && !recordingTarget.isEmpty() && recordingTarget == root
        && isOnAt(*sources.stateMap, "/Engine/Mixer/Main/Recorder/Active"))
        bits |= kRecordedTo;
    return bits;
}

void DevicesController::watchMigrations(librarian::Librarian& librarian)
{
    if (!m_migrationObserver)
        m_migrationObserver = std::make_shared<MigrationProgressObserver>(*m_deviceModel);
    librarian.databaseMigrationProgressNotification().addObserver(m_migrationObserver);
}

bool DevicesController::updateDeviceModel()
{
    if (!m_librarianController)
        return false;
    const LibrarianController& librarian = *m_librarianController;
    const QStringList ejectable = librarian.ejectableDrivePaths();
    QVector<DeviceModel::DriveFacts> drives;
    for (const QString& path : librarian.availableDrivePaths()) {
        if (ulvoNfs::isNetworkPath(path))
            continue;
        DeviceModel::DriveFacts drive;
        drive.path = path;
        drive.name = librarian.deviceName(path);
        drive.isMainDevice = librarian.isMainDevice(path);
        drive.readOnly = librarian.isReadOnly(path);
        drive.type = static_cast<int>(librarian.deviceType(path));
        drive.zvx7000Compatible = librarian.isDeviceZVX7000Compatible(path);
        drive.ejectable = ejectable.contains(path);
        if (const std::shared_ptr<ulvoDeviceHotPlugger> plugger = librarian.hotPlugger()) {
            drive.fileSystemType = plugger->fileSystemType(path);
            drive.fileSizeLimit = plugger->fileSizeLimit(path);
            drive.supported = plugger->isSupportedFileSystemType(drive.fileSystemType);
            drive.slot = plugger->deviceSlot(path);
        }
        drives.append(drive);
    }
    const bool structureChanged = m_deviceModel->updateLocalDrives(drives);
    if (const ulvo::refptr<StateMap> map = stateMap(); map && Configuration::isEmbedded(map.get()) && m_nfs)
        m_deviceModel->updateNetworkDrives();
    updateRecordingDevices();
    updateDevicesList();
    // A row made after its drive was reported corrupt, or after its modified
    // tracks were found, starts with those marks.
    const QStringList corrupt = librarian.corruptDrivePaths();
    const std::shared_ptr<LibrarianControllerTrackChangeObserver> observer = librarian.trackChangeObserver();
    for (const DeviceModel::DriveFacts& drive : drives) {
        if (corrupt.contains(drive.path))
            m_deviceModel->setCorrupted(drive.path, true);
        if (observer && observer->hasModifiedTracks(drive.path))
            (void)m_deviceModel->setData(
                m_deviceModel->index(m_deviceModel->rowOf(drive.path)), true, DeviceModel::HasModifiedTracksRole);
    }
    return structureChanged;
}

QStringList DevicesController::recordingTargets(const DeviceModel& model, const QSet<QString>& ejectingRoots)
{
    QStringList targets { QString::fromLatin1(kDevicePathNone) };
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        const QString path = model.data(index, DeviceModel::PathRole).toString();
        if (!path.isEmpty() && !ulvoNfs::isNetworkPath(path) && !model.data(index, DeviceModel::ReadOnlyRole).toBool()
            && !ejectingRoots.contains(ulvoUtils::path::getRootFromPath(path)))
            targets.append(path);
    }
    return targets;
}

void DevicesController::updateRecordingDevices()
{
    const ulvo::refptr<Translator> translator
        = m_recordingDevices ? m_recordingDevices->translator() : ulvo::refptr<Translator>();
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    if (!list || !m_deviceModel)
        return;
    QSet<QString> ejecting;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ejecting = m_ejecting;
    }
    const QStringList targets = recordingTargets(*m_deviceModel, ejecting);
    const int current = list->currentIdx();
    const QString chosen = current > 0 ? list->string() : QString();
    const int index = chosen.isEmpty() ? 0 : std::max(0, static_cast<int>(targets.indexOf(chosen)));
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_recordingTarget = index > 0 ? targets.at(index) : QString();
    }
    if (targets == list->getQStringList() && index == current)
        return;
    list->setQStringListWithIndex(targets, index, 0);
}

void DevicesController::updateDevicesList()
{
    const ulvo::refptr<Translator> translator = m_devices ? m_devices->translator() : ulvo::refptr<Translator>();
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    if (!list || !m_deviceModel)
        return;
    QStringList paths;
    QStringList deviceSlots;
    for (int row = 0; row < m_deviceModel->rowCount(); ++row) {
        paths << rowText(row, DeviceModel::PathRole);
        deviceSlots << rowText(row, DeviceModel::DeviceSlotRole);
    }
    const QString current = getCurrentDevicePath();
    const int index = current.isEmpty() ? -1 : static_cast<int>(paths.indexOf(current));
    ulvo::refptr<Translator> slotsHolder;
    if (auto* slotList = translatorOf<StringListTranslator>(m_deviceSlots, slotsHolder))
        if (deviceSlots != slotList->getQStringList() || index != slotList->currentIdx())
            slotList->setQStringListWithIndex(deviceSlots, index, index);
    if (paths == list->getQStringList() && index == list->currentIdx())
        return;
    list->setQStringListWithIndex(paths, index, index);
}

bool DevicesController::isDeviceEjectable(const QString& path) const
{
    const int row = m_deviceModel->rowOf(path);
    return row >= 0 && m_deviceModel->data(m_deviceModel->index(row), DeviceModel::IsEjectableRole).toBool();
}

void DevicesController::checkDeviceForFirmwareUpdate(const QString& devicePath)
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (devicePath.isEmpty() || !map)
        return;
    const ulvo::refptr<Property> property = map->findProperty("/GUI/AutoUpdate/CheckFileForUpdates");
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* text = qobject_cast<StringTranslator*>(translator.get()))
        text->setString(versionFilePath(devicePath));
}

void DevicesController::deviceAboutToMigrate(const QString& path)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, path] { deviceAboutToMigrate(path); }, Qt::QueuedConnection);
        return;
    }
    const int row = m_deviceModel->rowOf(path);
    if (row < 0 || ulvoNfs::isNetworkPath(path))
        return;
    m_deviceModel->setMigrating(path, true);
    m_deviceModel->setIsMigrated(path, false);
    if (m_migratingDrives.contains(path))
        return;
    const bool wasMigrating = isMigrating();
    m_migratingDrives.insert(
        path, m_deviceModel->data(m_deviceModel->index(row), DeviceModel::ShortNameRole).toString());
    emit migratingDrivesChanged(migratingDrives());
    if (!wasMigrating)
        emit isMigratingChanged(true);
}

void DevicesController::deviceMigrated(const QString& path)
{
    onMigrationFinished(path, true);
}

void DevicesController::deviceMigrationFailed(const QString& path)
{
    onMigrationFinished(path, false);
}

void DevicesController::onMigrationFinished(const QString& path, bool succeeded)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, path, succeeded] { onMigrationFinished(path, succeeded); }, Qt::QueuedConnection);
        return;
    }
    const int row = m_deviceModel->rowOf(path);
    if (row >= 0 && !ulvoNfs::isNetworkPath(path)) {
        m_deviceModel->setMigrating(path, false);
        // A library whose upgrade failed is not offered as a source.
        m_deviceModel->setIsMigrated(path, succeeded);
        if (succeeded) {
            requestRekordBoxImport(path);
            const ulvo::refptr<StateMap> map = stateMap();
            if (map && Configuration::autoSelectSingleSource(map.get()) && numberOfDevices() == 1
                && rowText(0, DeviceModel::PathRole) == path && m_autoSelectionDone)
                changeCurrentDevice(path);
        }
        removeMigratingDrive(path);
        setUnopened(path, !succeeded);
    }
    if (succeeded)
        startZvxCompatiblityJob(path);
}

void DevicesController::requestRekordBoxImport(const QString& path) const
{
    const int row = m_deviceModel->rowOf(path);
    if (row < 0 || !m_foreignImport.hasExport || !m_foreignImport.request)
        return;
    const QModelIndex index = m_deviceModel->index(row);
    if (m_deviceModel->data(index, DeviceModel::ReadOnlyRole).toBool()
        || m_deviceModel->data(index, DeviceModel::TypeRole).toInt() == DeviceModel::kNetworkType)
        return;
    if (m_foreignImport.hasExport(path))
        m_foreignImport.request(path);
}

void DevicesController::startZvxCompatiblityJob(const QString& devicePath)
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!m_librarianController || !m_librarianController->isZvx7000CompatibilityEnabled() || !map
        || !Configuration::ZVX7000Support(map.get()) || !m_jobMakers.compatibilityCheck)
        return;
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    const QByteArray bytes = devicePath.toUtf8();
    const std::shared_ptr<librarian::Device> device = librarian
        ? librarian->getDeviceByPath(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())))
        : nullptr;
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!device || !jobs)
        return;
    ThreadWeaver::JobInterface* job = m_jobMakers.compatibilityCheck(device);
    if (!job)
        return;
    QString title = QStringLiteral("Checking ZVX7000 compatibility");
    const std::shared_ptr<ulvoDeviceHotPlugger> plugger = m_librarianController->hotPlugger();
    const QString name = plugger ? plugger->deviceName(QString::fromStdString(device->getPath())) : QString();
    if (!name.isEmpty())
        title += QStringLiteral(" of %1").arg(name);
    const QSharedPointer<JobEndBeacon> beacon
        = jobs->enqueueJob(job, title, QString::fromLatin1(JobController::kIconDefault), true, false);
    if (!beacon)
        return;
    m_compatibilityChecks.append(beacon);
    JobEndBeacon* const raw = beacon.data();
    connect(
        raw, &JobEndBeacon::done, this,
        [this, raw] {
            m_compatibilityChecks.erase(
                std::remove_if(m_compatibilityChecks.begin(), m_compatibilityChecks.end(),
                    [raw](const QSharedPointer<JobEndBeacon>& held) { return held.data() == raw; }),
                m_compatibilityChecks.end());
        },
        Qt::QueuedConnection);
}

void DevicesController::enqueueHistoryList(const QString& path)
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!m_librarianController || !librarian || !jobs || !m_jobMakers.historyList)
        return;
    const QByteArray bytes = path.toUtf8();
    const std::shared_ptr<librarian::Device> device
        = librarian->getDeviceByPath(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!device)
        return;
    const QSharedPointer<ThreadWeaver::JobInterface> job(m_jobMakers.historyList(device));
    if (!job)
        return;
    // The wrapper keeps the job alive for its status after the end.
    auto sequence = std::make_unique<SequenceWithProgress>();
    sequence->addJob(job, 1);
    const QString title = QStringLiteral("Creating history list for %1").arg(m_deviceModel->getDeviceName(path));
    const QSharedPointer<JobEndBeacon> beacon
        = jobs->enqueueJob(sequence.release(), title, QString::fromLatin1(JobController::kIconDefault), false, false);
    if (!beacon)
        return;
    m_historyLists.append({ beacon, job });
    JobEndBeacon* const raw = beacon.data();
    connect(
        raw, &JobEndBeacon::done, this, [this, raw] { onHistoryListForDeviceCreated(raw); }, Qt::QueuedConnection);
}

void DevicesController::onHistoryListForDeviceCreated(JobEndBeacon* beacon)
{
    const auto entry = std::find_if(m_historyLists.begin(), m_historyLists.end(),
        [beacon](const auto& held) { return held.first.data() == beacon; });
    if (entry == m_historyLists.end())
        return;
    const bool succeeded = entry->second->status() == ThreadWeaver::JobInterface::Status_Success;
    m_historyLists.erase(entry);
    if (succeeded && m_deviceLists)
        m_deviceLists->reReadStructure(DeviceLists::Tree::Historylists);
}

void DevicesController::onZvx7000CompatilitiyChanged()
{
    if (m_librarianController && m_librarianController->isZvx7000CompatibilityEnabled()) {
        for (int row = 0; row < numberOfDevices(); ++row)
            startZvxCompatiblityJob(rowText(row, DeviceModel::PathRole));
        return;
    }
    // Off: the checks queued or running are asked to abort and dequeued.
    const QList<QSharedPointer<JobEndBeacon>> checks = m_compatibilityChecks;
    for (const QSharedPointer<JobEndBeacon>& check : checks)
        check->abortJob();
}

void DevicesController::onEjectDeviceChanged()
{
    if (!isOn(m_ejectDevice))
        return;
    const int index = intValue(m_deviceEjectSelectionIndex);
    int ejectableRow = -1;
    QString path;
    for (int row = 0; row < numberOfDevices(); ++row) {
        if (!m_deviceModel->data(m_deviceModel->index(row), DeviceModel::IsEjectableRole).toBool())
            continue;
        if (++ejectableRow == index) {
            path = rowText(row, DeviceModel::PathRole);
            break;
        }
    }
    // An index outside the ejectable rows does nothing and stays on.
    if (index < 0 || ejectableRow != index)
        return;
    if (!path.isEmpty() && !isEjecting())
        (void)startDeviceEjectJob(path, false);
    setOn(m_ejectDevice, false);
}

void DevicesController::ejectDevice(const QString& path)
{
    if (!path.isEmpty() && !isEjecting())
        (void)startDeviceEjectJob(path, false);
}

bool DevicesController::startDeviceEjectJob(const QString& devicePath, bool fromExternalRequest)
{
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!jobs || !m_jobMakers.ejectDrive || devicePath.isEmpty())
        return false;
    const QString current = getCurrentDevicePath();
    const bool wasCurrent = !current.isEmpty() && current == devicePath;
    const QSharedPointer<ThreadWeaver::JobInterface> eject
        = m_jobMakers.ejectDrive(devicePath, fromExternalRequest, wasCurrent);
    if (!eject)
        return false;
    auto sequence = std::make_unique<SequenceWithProgress>();
    if (wasCurrent && m_jobMakers.switchDevice)
        if (ThreadWeaver::JobInterface* leave = m_jobMakers.switchDevice(current, QString()))
            sequence->addJob(ThreadWeaver::JobPointer(leave), 1);
    sequence->addJob(eject, 1);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ejectJob = eject;
        m_ejectPath = devicePath;
    }
    m_ejectName = m_librarianController ? m_librarianController->deviceName(devicePath) : devicePath;
    m_ejectBeacon = jobs->enqueueJob(
        sequence.release(), QStringLiteral("Eject"), QString::fromLatin1(JobController::kIconDefault), true, true);
    if (!m_ejectBeacon) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ejectJob.clear();
        m_ejectPath.clear();
        return false;
    }
    connect(
        m_ejectBeacon.data(), &JobEndBeacon::done, this, &DevicesController::onEjectDriveJobDone, Qt::QueuedConnection);
    return true;
}

void DevicesController::onEjectDriveJobDone()
{
    QSharedPointer<ThreadWeaver::JobInterface> job;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        job = m_ejectJob;
    }
    m_ejectBeacon.clear();
    const auto* ejection = dynamic_cast<const DriveEjection*>(job.data());
    const bool succeeded = job && job->status() == ThreadWeaver::JobInterface::Status_Success;
    if (ejection && ejection->wasCurrentDevice()) {
        // The browser left the drive inside the sequence.
        onCurrentDeviceJobFinished(ejection->devicePath(), QString());
        if (ejection->shouldReAttachAfterFailure()) {
            setOn(m_ejectionRollback, true);
            changeCurrentDevice(ejection->devicePath());
        }
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ejectJob.clear();
        m_ejectPath.clear();
    }
    // Gone from the library and unmounted (not given back after a failure).
    if (succeeded && ejection && !ejection->shouldReAttachAfterFailure())
        emit deviceEjected(std::exchange(m_ejectName, QString()));
    if (m_ejectAll) {
        // A drive that did not go would come first again: the run stops.
        if (!succeeded)
            m_ejectAll = false;
        forceEjectNext();
    }
}

void DevicesController::ejectAllDevices()
{
    m_ejectAll = true;
    forceEjectNext();
}

void DevicesController::forceEjectNext()
{
    const QStringList drives
        = m_librarianController && m_ejectAll ? m_librarianController->ejectableDrivePaths() : QStringList();
    if (drives.isEmpty()) {
        setOn(m_forceEjection, false);
        m_ejectAll = false;
        emit allEjected();
        return;
    }
    QString candidate = drives.first();
    if (candidate == getCurrentDevicePath() && drives.size() >= 2)
        candidate = drives.at(1);
    setOn(m_forceEjection, true);
    if (!startDeviceEjectJob(candidate, false)) {
        m_ejectAll = false;
        setOn(m_forceEjection, false);
        emit allEjected();
    }
}

bool DevicesController::notifyDeviceEjectionRequested(const QString& path)
{
    if (isEjecting())
        return true;
    if (QThread::currentThread() == thread())
        return false;
    // The start is posted to the controller's thread and waited for with a
    // bound: nothing here blocks on a thread that may be waiting for this
    // one, and a controller gone meanwhile leaves the wait to its time-out.
    struct Start {
        std::mutex mutex;
        std::condition_variable ready;
        bool done = false;
        bool started = false;
    };
    const auto start = std::make_shared<Start>();
    const QPointer<DevicesController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, start, path] {
            const bool started = self && self->startDeviceEjectJob(path, true);
            const std::lock_guard<std::mutex> lock(start->mutex);
            start->started = started;
            start->done = true;
            start->ready.notify_all();
        },
        Qt::QueuedConnection);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMsEjectionVoteLimit);
    {
        std::unique_lock<std::mutex> lock(start->mutex);
        if (!start->ready.wait_until(lock, deadline, [&] { return start->done; }))
            return false;
    }
    while (isEjecting()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Asked of the librarian here: the controller's thread is not waited on.
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!librarian)
        return false;
    for (const std::shared_ptr<librarian::Device>& device : librarian->getDevices())
        if (device && QString::fromStdString(device->getPath()) == path)
            return false;
    return true;
}

void DevicesController::removeDeviceFromMigratingDevices(const QString& path)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, path] { removeDeviceFromMigratingDevices(path); }, Qt::QueuedConnection);
        return;
    }
    removeMigratingDrive(path);
    setUnopened(path, false);
}

void DevicesController::setUnopened(const QString& path, bool unopened)
{
    if (unopened == m_unopenedDrives.contains(path))
        return;
    if (unopened)
        m_unopenedDrives.append(path);
    else
        m_unopenedDrives.removeAll(path);
    emit unopenedDrivesChanged();
}

void DevicesController::removeMigratingDrive(const QString& path)
{
    if (!m_migratingDrives.remove(path))
        return;
    emit migratingDrivesChanged(migratingDrives());
    if (!isMigrating())
        emit isMigratingChanged(false);
}
