#include "app/VantorGUI.h"

#include "VantorLogging.h"
#include "VantorScriptRoot.h"
#include "gui/FocusAreaTypes.h"
#include "gui/MimeTypes.h"
#include "gui/VantorLocalization.h"
#include "gui/VantorSkin.h"
#include "power/PowerStatusControl.h"
#include "qml/VantorFileIconProvider.h"
#include "qml/VantorImageProvider.h"
#include "update/ulvoAutoUpdater.h"

#include "jobs/framework/jobcontroller.h"

#include "network/player/networkapplicationversionobserver.h"

#include "state/files/configuration.h"
#include "state/translators/twostatetranslator.h"

#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/track/itrackdatafactory.h"

#include "ulvo/quickbackend.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTimer>
#include <QUrl>

namespace
{

const char* const kLastUsedFolderKey = "DialogFolder";

QString applicationText(const char* name)
{
    return QCoreApplication::instance()->property(name).toString();
}
constexpr int kInitialWidth = 1280;
constexpr int kInitialHeight = 800;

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
    , m_localization(new VantorLocalization(this, stateMap))
    , m_skin(new VantorSkin(this, stateMap))
    , m_powerStatusControl(std::make_unique<PowerStatusControl>())
    , m_lastUsedFolder(QSettings().value(QLatin1String(kLastUsedFolderKey), QDir::homePath()).toString())
{
    connect(m_skin.get(), &VantorSkin::skinChanged, this, &VantorGUI::loadVantorUI);
    std::shared_ptr<librarian::Librarian> artLibrarian = m_librarian;
    registerImageProvider(QStringLiteral("vantor"), new VantorImageProvider(artLibrarian));
    registerImageProvider(QStringLiteral("icon"), new VantorFileIconProvider);
    addImageProviders();
    m_scriptRoot = ulvo::refptr<VantorScriptRoot>(new VantorScriptRoot(stateMap, this,
        librarianController ? librarianController->trackDataFactory() : ulvo::refptr<ITrackDataFactory>()));
    QQmlContext* const context = rootContext();
    context->setContextProperty(QStringLiteral("Vantor"), m_scriptRoot.get());
    context->setContextProperty(QStringLiteral("VantorGUI"), this);
    MimeTypes::registerMimeTypes(context);
    FocusAreaTypes::registerTypes(context);
    LibrarianCollectionModel::registerTrackTypes(context);
    context->setContextProperty(QStringLiteral("PowerStatusControl"), m_powerStatusControl.get());
    m_scriptRoot->setPowerStatusControl(m_powerStatusControl.get());
    m_scriptRoot->setLibrarianController(ulvo::refptr<LibrarianController>(librarianController));
    m_scriptRoot->setJobController(ulvo::refptr<JobController>(jobController));
    m_scriptRoot->setNetworkApplicationVersionObserver(
        ulvo::refptr<NetworkApplicationVersionObserver>(versionObserver));
    m_autoUpdater = ulvo::refptr<ulvoAutoUpdater>(new ulvoAutoUpdater(applicationText("ApplicationID"),
        applicationText("ApplicationDisplayName"), applicationText("Version"), applicationText("RepositoryVersion"),
        applicationText("UpdateServerUrl"), applicationText("DefaultUpdateWebPage"), this, stateMap));
}

VantorGUI::~VantorGUI()
{
    // The interface's items may still read the script root and the nodes while they go.
    setSource(QUrl());
    rootContext()->setContextProperty(QStringLiteral("Vantor"), static_cast<QObject*>(nullptr));
    rootContext()->setContextProperty(QStringLiteral("PowerStatusControl"), static_cast<QObject*>(nullptr));
    m_localization.reset();
    m_skin.reset();
    m_scriptRoot.reset();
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

void VantorGUI::loadVantorUI()
{
    if (!source().isEmpty()) {
        QTimer::singleShot(1, this, &VantorGUI::reloadQml);
        return;
    }
    setSource(m_skin->skinPath());
    for (const QQmlError& error : errors())
        qCWarning(log_vantor_gui).noquote() << error.toString();
    setupWindowGeometry();
    QTimer::singleShot(1, this, &VantorGUI::setupWindowState);
    show();
}

void VantorGUI::reloadQml()
{
    setSource(QUrl());
    engine()->clearComponentCache();
    loadVantorUI();
}

void VantorGUI::checkInitialFullScreenState()
{
    if (Configuration::isLaunchFullScreenEnabled(m_stateMap))
        toggleFullScreenMode(true);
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
    const QByteArray path = QByteArrayLiteral("Scripted/") + name.toUtf8();
    registerProperty(std::string(path.constData(), static_cast<std::size_t>(path.size())), initialState,
        persistent ? StateNode::Listed : 0);
}

void VantorGUI::stateChanged(Property* property)
{
    if (!property || property != m_quit.get())
        return;
    const ulvo::refptr<Translator> holder = property->translator();
    const auto* quit = qobject_cast<TwoStateTranslator*>(holder.get());
    if (quit && quit->state()) {
        storeGeometry();
        storeWindowState();
    }
}

bool VantorGUI::event(QEvent* event)
{
    if (event->type() == QEvent::Close) {
        // The application object decides; the window stays until it does.
        event->ignore();
        QCloseEvent quitRequest;
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quitRequest);
        return true;
    }
    return VantorQuickView::event(event);
}
