#include "app/VantorGUI.h"

#include "VantorLogging.h"
#include "VantorScriptRoot.h"
#include "gui/FocusAreaTypes.h"
#include "gui/FrameRateCap.h"
#include "gui/GuiStateFile.h"
#include "gui/MimeTypes.h"
#include "gui/OverwriteQuestionBox.h"
#include "gui/VantorLocalization.h"
#include "gui/VantorSkin.h"
#include "gui/decks/Decks.h"
#include "gui/views/VantorViews.h"
#include "lists/FilterBoxController.h"
#include "power/PowerStatusControl.h"
#include "qml/VantorFileIconProvider.h"
#include "qml/VantorImageProvider.h"
#include "update/ulvoAutoUpdater.h"

#include "jobs/framework/job.h"
#include "jobs/framework/jobcontroller.h"

#include "libjobs/adding/paddecksutils.h"

#include "network/player/networkapplicationversionobserver.h"

#include "state/files/configuration.h"
#include "state/files/statedeserializer.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "engine/deck/deckcontrol.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/paddecks/djsamplercontrol.h"
#include "engine/paddecks/paddeck.h"
#include "engine/paddecks/zircontrol.h"
#include "preferences/EmbeddedPreferencesControl.h"
#include "engine/vantorengine.h"

#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/librarycontrol/librariancontroller.h"
#include "engine/mixer/recordercontrol.h"
#include "library/track/itrackdatafactory.h"

#include "ulvo/quickbackend.h"

#include <QFileDialog>
#include <QCursor>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QQuickItem>
#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace
{

const char* const kLastUsedFolderKey = "DialogFolder";

QString applicationText(const char* name)
{
    return QCoreApplication::instance()->property(name).toString();
}
constexpr int kInitialWidth = 1280;
constexpr int kInitialHeight = 800;
constexpr int kEcoFrameInterval = 33;
// Outside debug mode a failing interface is loaded again this often before the error page shows.
constexpr int kRetriedLoads = 2;
// Change types above this one come from controller feedback, not from the user.
constexpr int kHighestReactedChangeType = 4;

bool hasSwitch(const char* name)
{
    const QStringList arguments = QCoreApplication::arguments();
    return arguments.contains(QLatin1String(name), Qt::CaseInsensitive);
}

State twoState(bool on, const char* offText, const char* onText)
{
    return TwoStateTranslator::createInitialState(on, on, offText, onText, false);
}

template <typename T> T* translatorOf(Property* property, ulvo::refptr<Translator>& holder)
{
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(holder.get());
}

void setText(Property* property, const QString& text)
{
    ulvo::refptr<Translator> holder;
    if (auto* string = translatorOf<StringTranslator>(property, holder))
        if (string->string() != text)
            string->setString(text);
}

QString textOf(Property* property)
{
    ulvo::refptr<Translator> holder;
    auto* string = translatorOf<StringTranslator>(property, holder);
    return string ? string->string() : QString();
}

bool isOn(Property* property)
{
    ulvo::refptr<Translator> holder;
    const auto* t = translatorOf<TwoStateTranslator>(property, holder);
    return t && t->state();
}

// False, with a warning, when a foreign property holds a value of another
// kind than the window reads from it (one not set yet passes).
template <typename T> bool hasExpectedTranslator(Property* property, const char* kind)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (!translator || qobject_cast<T*>(translator.get()))
        return true;
    qCWarning(log_vantor_gui).noquote() << QString::fromStdString(property->path()) << "holds no" << kind
                                        << "value; the window passes over it";
    return false;
}

int entryCount(Property* property)
{
    ulvo::refptr<Translator> holder;
    const auto* list = translatorOf<StringListTranslator>(property, holder);
    return list ? list->numStrings() : 0;
}

} // namespace

VantorGUI::VantorGUI(ulvo::Node* parent, StateMap* stateMap, LibrarianController* librarianController,
    JobController* jobController, NetworkApplicationVersionObserver* versionObserver, VantorEngine* engine,
    std::shared_ptr<librarian::Librarian> librarian, ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network)
    : VantorQuickView(nullptr)
    , StateNode(parent, "GUI", stateMap, parent != nullptr)
    , m_stateMap(stateMap)
    , m_librarianController(librarianController)
    , m_jobController(jobController)
    , m_versionObserver(versionObserver)
    , m_engine(engine)
    , m_librarian(std::move(librarian))
    , m_network(std::move(network))
    , m_hostModel(m_network ? std::make_unique<ulvoNetworkExchange::HostModel>(m_network) : nullptr)
    , m_localization(new VantorLocalization(this, stateMap))
    , m_skin(new VantorSkin(this, stateMap))
    , m_powerStatusControl(std::make_unique<PowerStatusControl>())
    , m_overwriteQuestion(std::make_unique<OverwriteQuestionBox>())
    , m_lastUsedFolder(QSettings().value(QLatin1String(kLastUsedFolderKey), QDir::homePath()).toString())
    , m_debug(hasSwitch("-aaa"))
    , m_ecoSwitch(hasSwitch("-ecoMode"))
    , m_numberOfDecks(stateMap ? Configuration::numberOfDecks(stateMap) : 0)
    , m_frameRateCap(new FrameRateCap(this))
{
    // Handed to QML by getHostModel: the window keeps it.
    if (m_hostModel)
        QQmlEngine::setObjectOwnership(m_hostModel.get(), QQmlEngine::CppOwnership);
    connect(m_skin.get(), &VantorSkin::skinChanged, this, &VantorGUI::loadVantorUI);
    connect(QQuickView::engine(), &QQmlEngine::warnings, this, &VantorGUI::onQmlError);
    connect(this, &VantorGUI::toggleFullScreen, this, &VantorGUI::onToggleFullScreen);
    connect(this, &VantorQuickView::isFullScreenChanged, this, &VantorGUI::onIsFullScreenChanged);
    // Saved properties registered from here on take their values from the interface state.
    if (m_engine && stateMap) {
        m_savedState = GuiStateFile(stateMap, m_engine->stateLocation(), applicationText("Version")).open();
        if (m_savedState)
            stateMap->setStateDeSerializer(m_savedState.get());
    }
    m_views = ulvo::refptr<VantorViews>(new VantorViews(this, stateMap));
    if (stateMap && Configuration::isEmbedded(stateMap))
        m_decks = ulvo::refptr<Decks>(new Decks(this, stateMap));
    addApplicationFonts();
    initializeScriptedProperties();
    if (stateMap) {
        for (unsigned deck = 1; deck <= m_numberOfDecks; ++deck) {
            const ulvo::refptr<Property> trackData
                = stateMap->getProperty("/Engine/Deck" + std::to_string(deck) + "/Track/TrackData");
            trackData->addObserver(this);
            m_trackData.push_back(trackData);
        }
    }
    registerGuiProperties();
    std::shared_ptr<librarian::Librarian> artLibrarian = m_librarian;
    registerImageProvider(QStringLiteral("vantor"), new VantorImageProvider(artLibrarian));
    registerImageProvider(QStringLiteral("icon"), new VantorFileIconProvider);
    addImageProviders();
    m_scriptRoot = ulvo::refptr<VantorScriptRoot>(new VantorScriptRoot(stateMap, this,
        librarianController ? librarianController->trackDataFactory() : ulvo::refptr<ITrackDataFactory>()));
    QQmlContext* const context = rootContext();
    context->setContextProperty(QStringLiteral("Vantor"), m_scriptRoot.get());
    context->setContextProperty(QStringLiteral("VantorGUI"), this);
    registerContextProperties(context, stateMap && Configuration::isEmbedded(stateMap));
    context->setContextProperty(QStringLiteral("PowerStatusControl"), m_powerStatusControl.get());
    registerPerDeckProperties();
    m_scriptRoot->setPowerStatusControl(m_powerStatusControl.get());
    m_scriptRoot->setLibrarianController(ulvo::refptr<LibrarianController>(librarianController));
    m_scriptRoot->setJobController(ulvo::refptr<JobController>(jobController));
    m_scriptRoot->setNetworkApplicationVersionObserver(
        ulvo::refptr<NetworkApplicationVersionObserver>(versionObserver));
    m_autoUpdater = ulvo::refptr<ulvoAutoUpdater>(new ulvoAutoUpdater(applicationText("ApplicationID"),
        applicationText("ApplicationDisplayName"), applicationText("Version"), applicationText("RepositoryVersion"),
        applicationText("UpdateServerUrl"), applicationText("DefaultUpdateWebPage"), this, stateMap));
    registerRecorderControl();
    handOverwriteQuestion(m_overwriteQuestion.get());
    m_constructed = true;
}

VantorGUI::~VantorGUI()
{
    // The decks may outlive the window: they ask nobody once it is gone.
    handOverwriteQuestion(nullptr);
    if (m_engine && m_stateMap) {
        const GuiStateFile file(m_stateMap, m_engine->stateLocation(), applicationText("Version"));
        if (!file.save())
            qCWarning(log_vantor_gui) << "The interface state could not be saved to" << file.path();
    }
    // The interface's items may still read the script root and the nodes while they go.
    setSource(QUrl());
    rootContext()->setContextProperty(QStringLiteral("Vantor"), static_cast<QObject*>(nullptr));
    rootContext()->setContextProperty(QStringLiteral("PowerStatusControl"), static_cast<QObject*>(nullptr));
    m_localization.reset();
    m_views.reset();
    m_skin.reset();
    m_scriptRoot.reset();
}

void VantorGUI::registerPreferencesTabNames(QQmlContext* context)
{
    if (!context)
        return;
    context->setContextProperty(QStringLiteral("PreferencesTabUtility"), QStringLiteral("Utility"));
    context->setContextProperty(QStringLiteral("PreferencesTabPreferences"), QStringLiteral("Preferences"));
    context->setContextProperty(QStringLiteral("PreferencesTabAdvance"), QStringLiteral("Advance"));
    context->setContextProperty(QStringLiteral("PreferencesTabDebug"), QStringLiteral("Debug"));
}

void VantorGUI::registerContextProperties(QQmlContext* context, bool embedded)
{
    if (!context)
        return;
    MimeTypes::registerMimeTypes(context);
    FocusAreaTypes::registerTypes(context);
    PadDecksUtils::registerFileExtensions(context);
    LibrarianCollectionModel::registerTrackTypes(context);
    LibrarianController::registerContextProperties(context);
    FilterBoxController::registerContextProperties(context);
    JobErrorKeys::registerContextProperties(context);
    if (embedded)
        EmbeddedPreferencesControl::registerContextProperties(context);
    registerPreferencesTabNames(context);
}

const QStringList& VantorGUI::applicationFontNames()
{
    static const QStringList names { QStringLiteral("Helvetica-LT-Condensed-Medium"),
        QStringLiteral("Helvetica-LT-Condensed-Bold"), QStringLiteral("Helvetica-Neue-UltraLight"),
        QStringLiteral("NimbusSanD-Medium"), QStringLiteral("NimbusSanD-Bold"), QStringLiteral("NimbusSanDBlaCon"),
        QStringLiteral("NimbusSanDExt"), QStringLiteral("NimbusSanDBla"), QStringLiteral("Roboto-Light"),
        QStringLiteral("Roboto-Regular"), QStringLiteral("Roboto-Medium"), QStringLiteral("Oswald-Regular") };
    return names;
}

void VantorGUI::addApplicationFonts()
{
    if (m_stateMap && Configuration::isEmbedded(m_stateMap))
        return;
    int missing = 0;
    for (const QString& name : applicationFontNames())
        if (QFontDatabase::addApplicationFont(QLatin1Char(':') + name) < 0)
            ++missing;
    // A build without the font packages has none of them; the interface then uses the system's faces.
    if (missing > 0)
        qCInfo(log_vantor_gui) << missing << "of the application fonts are not available";
}

namespace
{

// The recorder's save prompt: a file dialog on the main window's thread.
class FileDialogSavePrompt : public RecorderSavePrompt
{
public:
    QString askSavePath(const QString& caption, const QString& suggestedPath, const QString& filter) override
    {
        return QFileDialog::getSaveFileName(nullptr, caption, suggestedPath, filter);
    }
};

} // namespace

void VantorGUI::registerRecorderControl()
{
    if (!m_stateMap || !m_scriptRoot || !Configuration::hasRecorder(m_stateMap))
        return;
    RecorderControl* recorder = nullptr;
    if (ulvo::INode* const mixer = m_engine ? m_engine->mixer() : nullptr)
        if (ulvo::INode* const main = mixer->firstChildNode("Main"))
            recorder = dynamic_cast<RecorderControl*>(main->firstChildNode(RecorderControl::kNodeId));
    if (recorder)
        recorder->setSavePrompt(std::make_shared<FileDialogSavePrompt>());
    m_scriptRoot->registerRecorderControl(recorder);
}

void VantorGUI::searchForDevices()
{
    if (const ulvo::refptr<LibrarianController> controller = m_librarianController.lock())
        controller->searchForDevices();
}

void VantorGUI::checkForUnsupportedStorageDevices()
{
    if (const ulvo::refptr<LibrarianController> controller = m_librarianController.lock())
        controller->checkForUnsupportedStorageDevices();
}

void VantorGUI::initializeScriptedProperties()
{
    m_scripted = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(this, "Scripted", m_stateMap, false));
    addChildNode(m_scripted.get());
}

void VantorGUI::registerGuiProperties()
{
    if (!m_stateMap)
        return;
    const auto add = [this](const char* name, const State& initial, int options) {
        const ulvo::refptr<Property> property = registerProperty(name, initial, options);
        if (property)
            m_guiProperties.push_back(property);
        return property;
    };
    m_ecoMode = add("EcoMode", twoState(false, "Off", "On"), Listed | Observe);
    applyEcoMode();
    add("ShowDeckAssignment", twoState(true, "No", "Yes"), Listed | Observe);
    m_learnMode = add("LearnMode", twoState(false, "Disabled", "Enabled"), 0);
    m_tooltipMode = add("TooltipMode", twoState(true, "Disabled", "Enabled"), Listed | Observe);
    m_forceTooltips = add("ForceTooltips", twoState(false, "No", "Yes"), Listed | Observe);
    add("ShowTrackInfo", twoState(false, "Visible", "Invisible"), 0);
    add("ShowPreferences", twoState(false, "Visible", "Invisible"), 0);
    add("ShowAbout", twoState(false, "Visible", "Invisible"), 0);
    add("ShowQuickPreferences", twoState(false, "Visible", "Invisible"), 0);
    add("ShowDeviceView", twoState(true, "Visible", "Hidden"), Listed);
    add("ShowPrepareArea", twoState(true, "Visible", "Hidden"), Listed);
    add("ShowFilterBoxes", twoState(true, "No", "Yes"), Listed);
    add("ShowBrowseView", twoState(false, "Hide", "Show"), 0);
    if (Configuration::hasMainMenu(m_stateMap))
        add("ShowMainMenu", twoState(false, "Hide", "Show"), 0);
    registerEmbeddedMainViewLayouts();
    add("SongEditMode", twoState(false, "No", "Yes"), Observe);
    add("EjectDatabaseSource", twoState(false, "Visible", "Invisible"), 0);
    add("AskToLoadProfile", ActionTriggerTranslator::createInitialState(false, false, "Idle", "Trigger"), 0);
    add("FinshedLoadingProfile", ActionTriggerTranslator::createInitialState(), 0);
    m_qmlWarnings = add("QmlWarnings", StringTranslator::createInitialState(), 0);
    const ulvo::refptr<Property> devices = m_stateMap->getProperty("/Client/Librarian/DevicesController/Devices");
    const int deviceCount
        = hasExpectedTranslator<StringListTranslator>(devices.get(), "string-list") ? entryCount(devices.get()) : 0;
    add("SelectDatabaseSource",
        TwoStateTranslator::createInitialState(deviceCount != 1, false, "Visible", "Invisible", false), Observe);
    add("RecordingView", twoState(false, "Visible", "Invisible"), Observe);
    add("ShowGigTimer", twoState(false, "Visible", "Invisible"), 0);
    add("LoopRegionDragMode", twoState(false, "Visible", "Invisible"), Observe);
    m_uiLoadingTime = add("UILoadingTime", IntegerTranslator::createInitialState(0, -16777216, 16777216), 0);
    m_fullScreenActive = add("FullScreenActive",
        twoState(Configuration::isLaunchFullScreenEnabled(m_stateMap), "No", "Yes"), Listed | Observe);
    add("ShowFirmwareUpdateAvailable", ActionTriggerTranslator::createInitialState(), 0);
    add("ShowRemoteDeckPicker", ActionTriggerTranslator::createInitialState(), 0);
    m_fullScreenStyle = m_stateMap->getProperty("/Client/Preferences/FullScreenStyle");
    m_fullScreenStyle->addObserver(this);
    m_midiDevices = m_stateMap->getProperty("/Client/Assignments/MidiDevices");
    m_midiDevices->addObserver(this);
    // Learning needs a MIDI device: not editable until the device list first changes.
    ulvo::refptr<Translator> holder;
    if (auto* learn = translatorOf<TwoStateTranslator>(m_learnMode.get(), holder))
        learn->setEditable(false);
    m_tooltipsActive = isOn(m_tooltipMode.get());
}

void VantorGUI::registerPerDeckProperties()
{
    for (unsigned deck = 1; deck <= m_numberOfDecks; ++deck) {
        const std::string number = std::to_string(deck);
        for (const char* name : { "TrackDeckEditBPM", "ShowCueEdit", "ShowKeyChangeBar" }) {
            const ulvo::refptr<Property> property
                = registerProperty(name + number, twoState(false, "Invisible", "Visible"), 0);
            if (property)
                m_guiProperties.push_back(property);
        }
    }
}

void VantorGUI::registerEmbeddedMainViewLayouts()
{
    if (!(Configuration::isKT07(m_stateMap) || Configuration::isKT09(m_stateMap) || Configuration::isKP23(m_stateMap)))
        return;
    const ulvo::refptr<Property> layouts = registerProperty("MainViewLayouts",
        StringListTranslator::createInitialState(
            0, 0, QStringList { "VerticalWaveforms", "HorizontalWaveforms" }, 0, false),
        Listed);
    if (layouts)
        m_guiProperties.push_back(layouts);
    rootContext()->setContextProperty(
        QStringLiteral("MainViewLayoutsVerticalWaveforms"), QStringLiteral("VerticalWaveforms"));
    rootContext()->setContextProperty(
        QStringLiteral("MainViewLayoutsHorizontalWaveforms"), QStringLiteral("HorizontalWaveforms"));
}

void VantorGUI::applyEcoMode()
{
    m_frameInterval = (m_ecoSwitch || isOn(m_ecoMode.get())) ? kEcoFrameInterval : -1;
    m_frameRateCap->setInterval(m_frameInterval);
}

void VantorGUI::updateTooltipsActive(bool withForce)
{
    m_tooltipsActive = isOn(m_tooltipMode.get()) || (withForce && isOn(m_forceTooltips.get()));
    if (!m_tooltipsActive) {
        if (m_tooltipItem) {
            m_tooltipItem = nullptr;
            emit tooltipItemChanged();
        }
        return;
    }
    lookUpTooltipAt(mapFromGlobal(QCursor::pos()));
}

void VantorGUI::lookUpTooltipAt(const QPointF& windowPosition)
{
    QQuickItem* const found = findTooltipItem(contentItem(), windowPosition);
    if (found != m_tooltipItem) {
        m_tooltipItem = found;
        emit tooltipItemChanged();
    }
}

void VantorGUI::setTooltipItem(QQuickItem* item)
{
    if (item == m_tooltipItem)
        return;
    m_tooltipItem = item;
    emit tooltipItemChanged();
}

void VantorGUI::updateTooltipUnderCursor()
{
    lookUpTooltipAt(mapFromGlobal(QCursor::pos()));
}

void VantorGUI::keyPressEvent(QKeyEvent* event)
{
    // Typing puts the tooltip away (it would cover what the typing changes)
    // until the pointer moves again.
    if (!event->text().isEmpty())
        setTooltipItem(nullptr);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (event->key() == Qt::Key_R && modifiers == Qt::ControlModifier && m_debug) {
        storeGeometry();
        storeWindowState();
        loadQml(m_skin->skinPath());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_R && modifiers.testFlag(Qt::ControlModifier) && modifiers.testFlag(Qt::ShiftModifier)) {
        QQuickView::engine()->clearComponentCache();
        event->accept();
        return;
    }
    event->ignore();
    VantorQuickView::keyPressEvent(event);
    if (event->isAccepted())
        return;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        emit activeFocusAreaForceActiveFocus();
        break;
    default:
        break;
    }
}

void VantorGUI::mouseMoveEvent(QMouseEvent* event)
{
    if (m_tooltipsActive && event->buttons() == Qt::NoButton)
        lookUpTooltipAt(event->windowPos());
    VantorQuickView::mouseMoveEvent(event);
}

void VantorGUI::mousePressEvent(QMouseEvent* event)
{
    VantorQuickView::mousePressEvent(event);
    lookUpTooltipAfterInput();
}

void VantorGUI::mouseReleaseEvent(QMouseEvent* event)
{
    VantorQuickView::mouseReleaseEvent(event);
    lookUpTooltipAfterInput();
}

void VantorGUI::wheelEvent(QWheelEvent* event)
{
    VantorQuickView::wheelEvent(event);
    lookUpTooltipAfterInput();
}

void VantorGUI::lookUpTooltipAfterInput()
{
    if (!m_tooltipsActive)
        return;
    updateTooltipUnderCursor();
    QTimer::singleShot(0, this, [this] {
        if (m_tooltipsActive)
            updateTooltipUnderCursor();
    });
}

void VantorGUI::onToggleFullScreen(bool fullScreen)
{
    toggleFullScreenMode(fullScreen);
}

void VantorGUI::onIsFullScreenChanged()
{
    ulvo::refptr<Translator> holder;
    auto* active = translatorOf<TwoStateTranslator>(m_fullScreenActive.get(), holder);
    if (active && active->state() != isFullScreen())
        active->toggle(isFullScreen());
}

void VantorGUI::onMidiDevicesChanged()
{
    const int devices = entryCount(m_midiDevices.get());
    ulvo::refptr<Translator> holder;
    auto* learn = translatorOf<TwoStateTranslator>(m_learnMode.get(), holder);
    if (!learn)
        return;
    learn->setEditable(devices > 0);
    if (devices < 1)
        learn->toggle(false);
}

void VantorGUI::handOverwriteQuestion(OverwriteQuestion* question) const
{
    if (!m_engine)
        return;
    for (int deck = 0; deck < VantorEngine::kReachableDecks; ++deck) {
        const ulvo::refptr<DeckControl> control = m_engine->deckControl(deck);
        if (!control)
            continue;
        if (const ulvo::refptr<ZIRControl> drums = control->zirControl())
            drums->setOverwriteQuestion(question);
        if (const ulvo::refptr<DJSamplerControl> clips = control->djSamplerControl())
            clips->setOverwriteQuestion(question);
    }
}

void VantorGUI::onTrackDataChanged(std::size_t deck)
{
    // The script root shows the tracks of the first four decks only.
    if (!m_engine || deck >= static_cast<std::size_t>(VantorEngine::kReachableDecks))
        return;
    const ulvo::refptr<DeckControl> control = m_engine->deckControl(static_cast<int>(deck));
    const ulvo::refptr<TrackDeckControl> track = control ? control->trackDeckControl() : nullptr;
    if (!track || !m_scriptRoot)
        return;
    ulvo::refptr<ITrackData> data = track->trackData();
    switch (deck) {
    case 0:
        m_scriptRoot->setTrackDataDeck1(std::move(data));
        break;
    case 1:
        m_scriptRoot->setTrackDataDeck2(std::move(data));
        break;
    case 2:
        m_scriptRoot->setTrackDataDeck3(std::move(data));
        break;
    default:
        m_scriptRoot->setTrackDataDeck4(std::move(data));
        break;
    }
}

namespace
{

bool holdsPoint(QQuickItem* item, const QPointF& scenePosition)
{
    return item->isVisible() && item->contains(item->mapFromScene(scenePosition));
}

// Whether `item`, or an item inside it holding the point, covers what lies below it.
bool coversTooltips(QQuickItem* item, const QPointF& scenePosition)
{
    if (!holdsPoint(item, scenePosition))
        return false;
    if (item->property("coversTooltips").toBool())
        return true;
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(
        children.begin(), children.end(), [&](QQuickItem* child) { return coversTooltips(child, scenePosition); });
}

} // namespace

QQuickItem* findTooltipItem(QQuickItem* item, const QPointF& scenePosition)
{
    if (!item)
        return nullptr;
    QQuickItem* candidate = nullptr;
    // In the order they are drawn; what the topmost covering one hides is passed over.
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(
        children.begin(), children.end(), [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (int i = children.size() - 1; i > 0; --i)
        if (coversTooltips(children.at(i), scenePosition)) {
            children = children.mid(i);
            break;
        }
    for (QQuickItem* child : children) {
        if (!holdsPoint(child, scenePosition))
            continue;
        if (child->property("ignoreChildTooltips").toBool())
            continue;
        if (QQuickItem* const inner = findTooltipItem(child, scenePosition))
            return inner;
        if (child->objectName() == QLatin1String("Tooltip"))
            candidate = child;
    }
    return candidate;
}

void VantorGUI::setLastUsedFolder(const QString& folder)
{
    m_lastUsedFolder = QDir().absoluteFilePath(folder);
    QSettings().setValue(QLatin1String(kLastUsedFolderKey), m_lastUsedFolder);
}

void VantorGUI::init()
{
    const QString title = applicationText("ApplicationDisplayName");
    setTitle(title.isEmpty() ? QStringLiteral("Solvane") : title);
    resize(kInitialWidth, kInitialHeight);
    if (m_stateMap) {
        m_quit = m_stateMap->getProperty("/Client/Quit");
        m_quit->addObserver(this);
    }
}

const QUrl VantorGUI::kQmlErrorUrl(QStringLiteral("qrc:/QmlError.qml"));

void VantorGUI::loadVantorUI()
{
    // A load the user asks for starts the count of failed tries afresh.
    m_failedLoads = 0;
    loadQml(m_skin->skinPath());
}

void VantorGUI::loadQml(const QUrl& url)
{
    if (m_debug && source() == kQmlErrorUrl)
        m_qmlError.clear();
    setText(m_qmlWarnings.get(), QString());
    if (!source().isEmpty()) {
        QTimer::singleShot(1, this, &VantorGUI::reloadQml);
        return;
    }
    QElapsedTimer loading;
    loading.start();
    setTooltipItem(nullptr);
    setSource(url);
    const QList<QQmlError> loadErrors = errors();
    if (!loadErrors.isEmpty())
        handleQmlErrors(loadErrors, true);
    searchForDevices();
    checkForUnsupportedStorageDevices();
    setupWindowTitle();
    setupWindowGeometry();
    QTimer::singleShot(1, this, &VantorGUI::setupWindowState);
    show();
    ulvo::refptr<Translator> holder;
    if (auto* time = translatorOf<IntegerTranslator>(m_uiLoadingTime.get(), holder))
        time->setUnnormalized(static_cast<int>(loading.elapsed()));
}

void VantorGUI::reloadQml()
{
    setSource(QUrl());
    engine()->clearComponentCache();
    if (!m_qmlError.isEmpty() && (m_debug || m_failedLoads > kRetriedLoads))
        showErrorPage();
    else
        loadQml(m_skin->skinPath());
}

void VantorGUI::showErrorPage()
{
    qCWarning(log_vantor_gui).noquote() << "Showing the QML error page:" << m_qmlError;
    setSource(QUrl());
    engine()->clearComponentCache();
    setTooltipItem(nullptr);
    setSource(kQmlErrorUrl);
    show();
}

void VantorGUI::onQmlError(const QList<QQmlError>& warnings)
{
    handleQmlErrors(warnings, false);
}

void VantorGUI::handleQmlErrors(const QList<QQmlError>& list, bool allErrors)
{
    if (source() == kQmlErrorUrl)
        return;
    QString warnings = textOf(m_qmlWarnings.get());
    QString failures;
    for (const QQmlError& error : list) {
        const QString text = error.toString();
        const bool warning = error.messageType() == QtDebugMsg || error.messageType() == QtWarningMsg;
        if (warning && !allErrors) {
            if (!warnings.isEmpty())
                warnings += QLatin1Char('\n');
            warnings += text;
        } else {
            if (!failures.isEmpty())
                failures += QLatin1Char('\n');
            failures += text + QLatin1Char('\n');
        }
    }
    m_qmlError.clear();
    if (!failures.isEmpty()) {
        m_qmlError = warnings + failures;
        ++m_failedLoads;
        qCWarning(log_vantor_gui).noquote() << "The interface failed to load:" << failures;
        if (source().isEmpty() || m_debug || m_failedLoads > kRetriedLoads)
            QTimer::singleShot(1, this, &VantorGUI::reloadQml);
        else
            loadQml(m_skin->skinPath());
        return;
    }
    setText(m_qmlWarnings.get(), m_debug ? warnings : QString());
}

QString VantorGUI::qmlErrorString() const
{
    return m_qmlError;
}

void VantorGUI::setupWindowTitle()
{
    const QString title = applicationText("ApplicationDisplayName");
    setTitle(title.isEmpty() ? QStringLiteral("Solvane") : title);
}

void VantorGUI::checkInitialFullScreenState()
{
    toggleFullScreenMode(isOn(m_fullScreenActive.get()));
}

void VantorGUI::idle()
{
    m_powerStatusControl->idle();
}

QDir VantorGUI::skinDir() const
{
    return m_skin->skinDirPath();
}

void VantorGUI::chooseSceneGraphBackend()
{
    ulvoUtils::qml::chooseSceneGraphBackend();
}

void VantorGUI::registerScriptedPropery(const QString& name, const State& initialState, bool persistent)
{
    if (!m_scripted)
        return;
    const QByteArray utf8 = name.toUtf8();
    const std::string id(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // The interface creates its properties after the interface state was
    // read: a saved one takes its saved value when it is first created.
    bool restoring = false;
    if (persistent && m_savedState && m_stateMap && !m_stateMap->hasStateDeSerializer()) {
        const ulvo::refptr<Property> existing = m_stateMap->findProperty(m_scripted->absolutePropertyPath(id));
        if (!existing || !existing->translator()) {
            m_stateMap->setStateDeSerializer(m_savedState.get());
            restoring = true;
        }
    }
    m_scripted->registerProperty(id, initialState, persistent ? StateNode::Listed : 0);
    if (restoring)
        m_stateMap->setStateDeSerializer(nullptr);
}

void VantorGUI::stateChanged(Property* property)
{
    if (!property)
        return;
    const ulvo::refptr<Translator> holder = property->translator();
    if (const auto* controller = dynamic_cast<ExternalControllerTranslator*>(holder.get()))
        if (controller->lastChangeType() > kHighestReactedChangeType)
            return;
    if (property == m_ecoMode.get()) {
        applyEcoMode();
    } else if (property == m_quit.get()) {
        if (!hasExpectedTranslator<TwoStateTranslator>(property, "two-state"))
            return;
        if (isOn(property)) {
            storeGeometry();
            storeWindowState();
            if (!QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection))
                qCWarning(log_vantor_gui) << "The application could not be asked to quit";
        }
    } else if (property == m_tooltipMode.get() || property == m_forceTooltips.get()) {
        updateTooltipsActive(true);
    } else if (property == m_fullScreenActive.get()) {
        emit toggleFullScreen(isOn(property));
    } else if (property == m_fullScreenStyle.get()) {
        // Its value at construction is not applied.
        if (!m_constructed || !hasExpectedTranslator<StringListTranslator>(property, "string-list"))
            return;
        ulvo::refptr<Translator> styleHolder;
        const auto* style = translatorOf<StringListTranslator>(property, styleHolder);
        // The hint has no effect on X11.
        if (style && style->currentIdx() == 0)
            setFlags(flags() & ~Qt::WindowFullscreenButtonHint);
        else if (style && style->currentIdx() == 1)
            setFlags(flags() | Qt::WindowFullscreenButtonHint);
    } else if (property == m_midiDevices.get()) {
        if (hasExpectedTranslator<StringListTranslator>(property, "string-list"))
            onMidiDevicesChanged();
    } else {
        for (std::size_t deck = 0; deck < m_trackData.size(); ++deck)
            if (property == m_trackData[deck].get())
                onTrackDataChanged(deck);
    }
}

bool VantorGUI::interfaceHoldsQuit()
{
    if (m_scriptRoot && m_scriptRoot->bypassQuitFilter())
        return false;
    QuitRequest request;
    emit quitRequested(&request);
    return request.held();
}

bool VantorGUI::event(QEvent* event)
{
    // A pointer gone from the window takes its tooltip along.
    if (event->type() == QEvent::Leave)
        setTooltipItem(nullptr);
    if (event->type() == QEvent::Close) {
        // The first close request turns "/Client/Quit" on; the window closes through the quit road.
        ulvo::refptr<Translator> holder;
        if (auto* quit = translatorOf<TwoStateTranslator>(m_quit.get(), holder); quit && !quit->state()) {
            event->ignore();
            if (interfaceHoldsQuit()) {
                qCInfo(log_vantor_gui) << "Close request: the interface asks first";
                return true;
            }
            qCInfo(log_vantor_gui) << "Close request: \"/Client/Quit\" turned on";
            quit->toggle(true);
            return true;
        }
    }
    return VantorQuickView::event(event);
}
