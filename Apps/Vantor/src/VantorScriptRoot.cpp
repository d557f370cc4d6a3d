#include "VantorScriptRoot.h"

#include "app/VantorGUI.h"
#include "gui/VantorWindowHandler.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"
#include "ulvo/key.h"

#include <QCoreApplication>
#include <QCursor>
#include <QHostInfo>
#include <QQmlEngine>
#include <QWindow>
#include <QtDebug>

namespace
{

const char* const kMidiDevicesPath = "/Client/Assignments/MidiDevices";
const char* const kQuitPath = "/Client/Quit";
const char* const kScriptedFolder = "/GUI/Scripted/";
const char* const kPlatformSuffix = "_linux";

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The wrapper of `property` in `cache`, made on first request. QML reads the
// wrappers but never owns them: the root keeps them.
template <class Wrapper>
Wrapper* cachedWrapper(QHash<const Property*, ulvo::refptr<Wrapper>>& cache, const ulvo::refptr<Property>& property)
{
    ulvo::refptr<Wrapper>& wrapper = cache[property.get()];
    if (!wrapper) {
        wrapper = ulvo::refptr<Wrapper>(new Wrapper(property.get()));
        QQmlEngine::setObjectOwnership(wrapper.get(), QQmlEngine::CppOwnership);
    }
    return wrapper.get();
}

} // namespace

VantorScriptRoot::VantorScriptRoot(StateMap* stateMap, VantorGUI* gui, ulvo::refptr<ITrackDataFactory> trackDataFactory)
    : m_stateMap(stateMap)
    , m_gui(gui)
    , m_trackDataFactory(std::move(trackDataFactory))
{
    if (stateMap) {
        m_midiDevicesProperty = stateMap->getProperty(kMidiDevicesPath);
        m_midiDevicesProperty->addObserver(this);
    }
    QuitReasonWriter::setWriteEnabled(false);
}

VantorScriptRoot::~VantorScriptRoot()
{
    if (m_midiDevicesProperty)
        m_midiDevicesProperty->removeObserver(this);
}

void VantorScriptRoot::setTrackDataDeck1(ulvo::refptr<ITrackData> trackData)
{
    m_trackDataDeck1 = std::move(trackData);
    emit trackDataDeck1Changed();
}

void VantorScriptRoot::setTrackDataDeck2(ulvo::refptr<ITrackData> trackData)
{
    m_trackDataDeck2 = std::move(trackData);
    emit trackDataDeck2Changed();
}

void VantorScriptRoot::setTrackDataDeck3(ulvo::refptr<ITrackData> trackData)
{
    m_trackDataDeck3 = std::move(trackData);
    emit trackDataDeck3Changed();
}

void VantorScriptRoot::setTrackDataDeck4(ulvo::refptr<ITrackData> trackData)
{
    m_trackDataDeck4 = std::move(trackData);
    emit trackDataDeck4Changed();
}

template <class T> bool VantorScriptRoot::replaceWeak(ulvo::weakptr<T>& held, const ulvo::refptr<T>& object)
{
    const ulvo::refptr<T> current = held.lock();
    if (current == object)
        return false;
    held = object;
    return true;
}

void VantorScriptRoot::setLibrarianController(ulvo::refptr<LibrarianController> controller)
{
    if (replaceWeak(m_librarianController, controller))
        emit librarianControllerChanged();
}

void VantorScriptRoot::setJobController(ulvo::refptr<JobController> controller)
{
    if (replaceWeak(m_jobController, controller))
        emit jobControllerChanged();
}

void VantorScriptRoot::setNetworkApplicationVersionObserver(ulvo::refptr<NetworkApplicationVersionObserver> observer)
{
    if (replaceWeak(m_networkApplicationVersionObserver, observer))
        emit networkApplicationVersionObserverChanged();
}

void VantorScriptRoot::registerRecorderControl(RecorderControl* recorder)
{
    m_recordingViewController = ulvo::refptr<RecordingViewStateController>(new RecordingViewStateController(recorder));
    QQmlEngine::setObjectOwnership(m_recordingViewController.get(), QQmlEngine::CppOwnership);
    emit recordingViewControllerChanged();
}

void VantorScriptRoot::setPowerStatusControl(PowerStatusControl* control)
{
    m_powerStatusControl = control;
    emit powerStatusControlChanged();
}

QString VantorScriptRoot::platformSpecificPropertyPath(const QString& path)
{
    return path + QLatin1String(kPlatformSuffix);
}

void VantorScriptRoot::setBypassQuitFilter(bool bypass)
{
    if (m_bypassQuitFilter == bypass)
        return;
    m_bypassQuitFilter = bypass;
    emit bypassQuitFilterChanged();
}

void VantorScriptRoot::stateChanged(Property* property)
{
    if (!property || property != m_midiDevicesProperty.get())
        return;
    m_midiDeviceObjects.clear();
    const ulvo::refptr<Translator> translator = property->translator();
    auto* list = dynamic_cast<StringListTranslator*>(translator.get());
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    if (list) {
        for (const QString& device : list->getQStringList()) {
            ulvo::refptr<QmlMidiDeviceObject> object(new QmlMidiDeviceObject(device, map.get()));
            QQmlEngine::setObjectOwnership(object.get(), QQmlEngine::CppOwnership);
            m_midiDeviceObjects.insert(device, std::move(object));
        }
        m_selectedMidiDevice = list->string();
    } else {
        m_selectedMidiDevice.clear();
    }
    emit qmlMidiDeviceObjectChanged();
}

StateMap* VantorScriptRoot::stateMap() const
{
    // The GUI's reference keeps the tree alive as long as QML can call this.
    return m_stateMap.lock().get();
}

QString VantorScriptRoot::version() const
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->property("Version").toString() : QString();
}

QString VantorScriptRoot::applicationId() const
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->property("ApplicationID").toString()
                                        : QString();
}

QString VantorScriptRoot::getOperatingSystem() const
{
    return QStringLiteral("Linux");
}

QString VantorScriptRoot::hostName() const
{
    return QHostInfo::localHostName();
}

bool VantorScriptRoot::createProperty(const QString& path, bool persistent, int type)
{
    // An empty name would name the folder itself.
    if (path.isEmpty() || path.contains(QLatin1Char('/'))) {
        qWarning().noquote() << QStringLiteral(
            "The path %1 could not be created, all properties have to start with /GUI/Scripted/!")
                                    .arg(path);
        return false;
    }
    const QString fullPath = QLatin1String(kScriptedFolder) + path;
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    if (!map)
        return false;
    const ulvo::refptr<Property> property = map->getProperty(utf8(fullPath));
    if (property->stateType() != State::kEmptyType) {
        qWarning().noquote()
            << QStringLiteral("The path %1 could not be created because it already exists").arg(fullPath);
        return false;
    }
    const State initial = map->createInitialState(type);
    if (initial.type() == State::kEmptyType) {
        qWarning().noquote() << QStringLiteral("Couldn't create state of type %1 for path %2").arg(type).arg(fullPath);
        return false;
    }
    if (m_gui)
        m_gui->registerScriptedPropery(path, initial, persistent);
    else
        map->registerProperty(utf8(fullPath), initial, true);
    return true;
}

QObjProperty* VantorScriptRoot::getProperty(const QString& path)
{
    if (path.isEmpty() || path.at(0) != QLatin1Char('/'))
        return nullptr;
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    if (!map)
        return nullptr;
    return cachedWrapper(m_properties, map->getProperty(utf8(path)));
}

QObjColorProperty* VantorScriptRoot::getColorProperty(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    if (!map)
        return nullptr;
    return cachedWrapper(m_colorProperties, map->getProperty(utf8(path)));
}

void VantorScriptRoot::setDebugValue(const QString& name, const QString& value)
{
    m_debugValues.insert(name, value);
    emit debugValueChanged();
}

QString VantorScriptRoot::debugValue(const QString& name) const
{
    return m_debugValues.value(name, QStringLiteral("not set"));
}

bool VantorScriptRoot::isULVODJ()
{
    return Configuration::isULVODJ(m_stateMap.lock().get());
}

bool VantorScriptRoot::isKS05()
{
    return Configuration::isKS05(m_stateMap.lock().get());
}

bool VantorScriptRoot::isTessaro()
{
    return Configuration::isTessaro(m_stateMap.lock().get());
}

bool VantorScriptRoot::isKT07()
{
    return Configuration::isKT07(m_stateMap.lock().get());
}

bool VantorScriptRoot::isKT09()
{
    return Configuration::isKT09(m_stateMap.lock().get());
}

bool VantorScriptRoot::isKP23()
{
    return Configuration::isKP23(m_stateMap.lock().get());
}

bool VantorScriptRoot::motorizedPlatters()
{
    return Configuration::motorizedPlatters(m_stateMap.lock().get());
}

bool VantorScriptRoot::masterlessSync()
{
    return Configuration::masterlessSync(m_stateMap.lock().get());
}

bool VantorScriptRoot::hasThreeNotchMicAttenuation()
{
    return Configuration::hasThreeNotchMicAttenuation(m_stateMap.lock().get());
}

QString VantorScriptRoot::configurationName()
{
    return Configuration::getName(m_stateMap.lock().get());
}

int VantorScriptRoot::getKeyIndex(const QString& key) const
{
    return Key::getIndex(key, Key::Alphabetical);
}

QuitReasons::Reason VantorScriptRoot::quitReason() const
{
    return QuitReasonWriter::currentReason();
}

void VantorScriptRoot::quit(QuitReasons::Reason reason, bool force)
{
    QuitReasonWriter::writeReason(reason);
    if (force) {
        m_bypassQuitFilter = true;
        emit bypassQuitFilterChanged();
    }
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    if (!map)
        return;
    const ulvo::refptr<Property> quitProperty = map->getProperty(kQuitPath);
    const ulvo::refptr<Translator> translator = quitProperty->translator();
    if (auto* twoState = dynamic_cast<TwoStateTranslator*>(translator.get()))
        twoState->toggle(true);
    else
        qWarning() << "Quit requested, but" << kQuitPath << "is no two-state property";
}

void VantorScriptRoot::quitStarted()
{
    QuitReasonWriter::writeReason();
}

void VantorScriptRoot::quitCancelled()
{
    QuitReasonWriter::resetReason();
}

QmlMidiDeviceObject* VantorScriptRoot::qmlMidiDeviceObject() const
{
    return m_midiDeviceObjects.value(m_selectedMidiDevice).get();
}

void VantorScriptRoot::setToolTip(const QString& toolTip)
{
    if (m_toolTip == toolTip)
        return;
    m_toolTip = toolTip;
    emit toolTipChanged();
}

QPoint VantorScriptRoot::getToolTipPos() const
{
    QWindow* window = m_gui ? m_gui->window() : nullptr;
    return window ? window->mapFromGlobal(QCursor::pos()) : QCursor::pos();
}

void VantorScriptRoot::setToolTipPos(const QPoint& position)
{
    if (m_toolTipPos == position)
        return;
    m_toolTipPos = position;
    emit toolTipChanged();
}

LibrarianController* VantorScriptRoot::librarianController() const
{
    return m_librarianController.lock().get();
}

JobController* VantorScriptRoot::jobController() const
{
    return m_jobController.lock().get();
}

NetworkApplicationVersionObserver* VantorScriptRoot::networkApplicationVersionObserver() const
{
    return m_networkApplicationVersionObserver.lock().get();
}
