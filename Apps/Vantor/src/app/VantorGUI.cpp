#include "app/VantorGUI.h"

#include "Utils.h"
#include "VantorLogging.h"
#include "VantorScriptRoot.h"
#include "power/PowerStatusControl.h"
#include "qml/VantorFileIconProvider.h"
#include "qml/VantorImageProvider.h"
#include "update/ulvoAutoUpdater.h"

#include "jobs/framework/jobcontroller.h"

#include "network/player/networkapplicationversionobserver.h"

#include "state/files/configuration.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/track/itrackdatafactory.h"

#include "ulvo/logging.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QSettings>
#include <QUrl>

namespace
{

const char* const kMainQmlFile = "main.qml";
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
    : StateNode(parent, "GUI", stateMap, parent != nullptr)
    , m_stateMap(stateMap)
    , m_librarianController(librarianController)
    , m_jobController(jobController)
    , m_versionObserver(versionObserver)
    , m_engine(engine)
    , m_librarian(std::move(librarian))
    , m_network(std::move(network))
    , m_view(std::make_unique<QQuickView>())
    , m_powerStatusControl(std::make_unique<PowerStatusControl>())
    , m_lastUsedFolder(QSettings().value(QLatin1String(kLastUsedFolderKey), QDir::homePath()).toString())
{
    m_scriptRoot = ulvo::refptr<VantorScriptRoot>(new VantorScriptRoot(stateMap, this,
        librarianController ? librarianController->trackDataFactory() : ulvo::refptr<ITrackDataFactory>()));
    std::shared_ptr<librarian::Librarian> artLibrarian = m_librarian;
    m_view->engine()->addImageProvider(QStringLiteral("vantor"), new VantorImageProvider(artLibrarian));
    m_view->engine()->addImageProvider(QStringLiteral("icon"), new VantorFileIconProvider);
    m_view->engine()->rootContext()->setContextProperty(QStringLiteral("Vantor"), m_scriptRoot.get());
    m_view->engine()->rootContext()->setContextProperty(
        QStringLiteral("PowerStatusControl"), m_powerStatusControl.get());
    m_scriptRoot->setPowerStatusControl(m_powerStatusControl.get());
    m_scriptRoot->setLibrarianController(ulvo::refptr<LibrarianController>(librarianController));
    m_scriptRoot->setJobController(ulvo::refptr<JobController>(jobController));
    m_scriptRoot->setNetworkApplicationVersionObserver(
        ulvo::refptr<NetworkApplicationVersionObserver>(versionObserver));
    m_view->installEventFilter(this);
    m_autoUpdater = ulvo::refptr<ulvoAutoUpdater>(new ulvoAutoUpdater(applicationText("ApplicationID"),
        applicationText("ApplicationDisplayName"), applicationText("Version"), applicationText("RepositoryVersion"),
        applicationText("UpdateServerUrl"), applicationText("DefaultUpdateWebPage"), this, stateMap));
}

VantorGUI::~VantorGUI()
{
    // The view's items may still read the script root while they go.
    m_view.reset();
}

void VantorGUI::setLastUsedFolder(const QString& folder)
{
    m_lastUsedFolder = QDir().absoluteFilePath(folder);
    QSettings().setValue(QLatin1String(kLastUsedFolderKey), m_lastUsedFolder);
}

void VantorGUI::init()
{
    m_view->setTitle(QStringLiteral("Solvane"));
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(kInitialWidth, kInitialHeight);
}

void VantorGUI::loadVantorUI()
{
    const QString mainFile = skinDir().filePath(QLatin1String(kMainQmlFile));
    if (!QFileInfo(mainFile).isFile()) {
        qCInfo(log_vantor_gui) << "No skin found at" << mainFile << "- showing an empty page";
        return;
    }
    m_view->engine()->addImportPath(skinDir().absolutePath());
    m_view->setSource(QUrl::fromLocalFile(mainFile));
    for (const QQmlError& error : m_view->errors())
        qCWarning(log_vantor_gui).noquote() << error.toString();
}

void VantorGUI::checkInitialFullScreenState()
{
    if (Configuration::isLaunchFullScreenEnabled(m_stateMap))
        m_view->showFullScreen();
    else
        m_view->show();
}

void VantorGUI::idle()
{
    m_powerStatusControl->idle();
}

void VantorGUI::raise()
{
    m_view->raise();
}

void VantorGUI::hide()
{
    m_view->hide();
}

QDir VantorGUI::skinDir() const
{
    return QDir(skinFolder(QCoreApplication::arguments(), Configuration::getSkinName(m_stateMap)));
}

QWindow* VantorGUI::window() const
{
    return m_view.get();
}

void VantorGUI::chooseSceneGraphBackend()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return;
    QOpenGLContext probe;
    if (probe.create())
        return;
    qCInfo(log_vantor_gui) << "No OpenGL: Qt Quick draws in software";
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

QString VantorGUI::skinFolder(const QStringList& arguments, const QString& configuredSkin)
{
    const int at = arguments.indexOf(QStringLiteral("-skindir"));
    if (at >= 0 && at + 1 < arguments.size())
        return QDir(arguments.at(at + 1)).absolutePath();
    if (configuredSkin.isEmpty())
        return QString();
    return QDir(Utils::getDir(QStringLiteral("Skins"))).absoluteFilePath(configuredSkin);
}

void VantorGUI::registerScriptedPropery(const QString& name, const State& initialState, bool persistent)
{
    const QByteArray path = QByteArrayLiteral("Scripted/") + name.toUtf8();
    registerProperty(std::string(path.constData(), static_cast<std::size_t>(path.size())), initialState,
        persistent ? StateNode::Listed : 0);
}

bool VantorGUI::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view.get() && event->type() == QEvent::Close) {
        // The application object decides; the window stays until it does.
        event->ignore();
        QCloseEvent quitRequest;
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quitRequest);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
