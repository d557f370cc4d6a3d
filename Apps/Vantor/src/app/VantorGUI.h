#pragma once
// The main window: a VantorQuickView titled with the application's display
// name that shows the active skin's "main.qml" (VantorSkin: "-skindir",
// the configured or remembered skin, $VANTOR_GUI_SKINS_DIRECTORY), and the
// root of the "/GUI" state: the skin with its colour scheme (/GUI/Skin/,
// /GUI/Skin/Scheme/) and the localisation (/GUI/Localization/). Its engine
// has the script root as "Vantor", the window as "VantorGUI" and
// "MainWindow", the settings store as "VantorSettings", the drag MIME texts
// and focus-area names, and the image providers "vantor" (album art) and
// "icon" (file icons); the power status control and the update checker
// ("/GUI/AutoUpdate/") belong to it as well.
//
// The window's geometry and state are restored when the skin is loaded and
// stored when "/Client/Quit" turns on. Closing the window is a quit request:
// it reaches the application object as a close event, which decides whether
// the program ends. A new skin selection reloads the interface.

#include "gui/VantorQuickView.h"

#include "network/exchange/network.h"
#include "state/statenode.h"

#include <QDir>
#include <QStringList>

#include <memory>

class JobController;
class LibrarianController;
class NetworkApplicationVersionObserver;
class PowerStatusControl;
class VantorEngine;
class VantorLocalization;
class VantorScriptRoot;
class VantorSkin;
class ulvoAutoUpdater;

namespace librarian
{
class Librarian;
}

class VantorGUI : public VantorQuickView, public StateNode
{
    Q_OBJECT
public:
    VantorGUI(ulvo::Node* parent, StateMap* stateMap, LibrarianController* librarianController,
        JobController* jobController, NetworkApplicationVersionObserver* versionObserver, VantorEngine* engine,
        std::shared_ptr<librarian::Librarian> librarian, ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network);
    ~VantorGUI() override;

    // Prepares the window (title, size) and observes "/Client/Quit"; shows nothing yet.
    void init();
    // Loads the skin's main QML file, restores the window's geometry and
    // state and shows the window. While an interface is shown, the skin is
    // loaded again one event-loop turn later (after the old one has gone).
    void loadVantorUI();
    // Full screen when the configuration launches so.
    void checkInitialFullScreenState();
    // Periodic work on the main thread.
    void idle();

    // The folder of the current skin.
    QDir skinDir() const;
    // The folder the file dialogs start in, kept in the settings store
    // ("DialogFolder"; the home folder at first).
    QString getLastUsedFolder() const { return m_lastUsedFolder; }
    void setLastUsedFolder(const QString& folder);
    QWindow* window() { return this; }
    QQuickView* view() { return this; }
    PowerStatusControl* powerStatusControl() const { return m_powerStatusControl.get(); }
    VantorSkin* skin() const { return m_skin.get(); }
    VantorLocalization* localization() const { return m_localization.get(); }

    // Qt Quick draws with OpenGL where the platform has it, else with its
    // software renderer (before the first window).
    static void chooseSceneGraphBackend();

    // Registers the interface's own property `name` under "/GUI/Scripted/"
    // (listed, so saved and restored, when `persistent`).
    void registerScriptedPropery(const QString& name, const State& initialState, bool persistent);
    VantorScriptRoot* scriptRoot() const { return m_scriptRoot.get(); }

    void stateChanged(Property* property) override;

protected:
    bool event(QEvent* event) override;

private:
    void reloadQml();

    StateMap* const m_stateMap;
    LibrarianController* const m_librarianController;
    JobController* const m_jobController;
    NetworkApplicationVersionObserver* const m_versionObserver;
    VantorEngine* const m_engine;
    const std::shared_ptr<librarian::Librarian> m_librarian;
    const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> m_network;
    ulvo::refptr<VantorLocalization> m_localization;
    ulvo::refptr<VantorSkin> m_skin;
    ulvo::refptr<VantorScriptRoot> m_scriptRoot;
    std::unique_ptr<PowerStatusControl> m_powerStatusControl;
    QString m_lastUsedFolder;
    ulvo::refptr<ulvoAutoUpdater> m_autoUpdater;
    ulvo::refptr<Property> m_quit;
};
