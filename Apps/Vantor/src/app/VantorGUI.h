#pragma once
// The main window: a Qt Quick view titled "Solvane" that shows the skin's
// "main.qml" (the folder given with "-skindir DIR", else the configured skin
// among the program's skins; an empty page when there is none), with the
// script root as the context property "Vantor", the image providers "vantor"
// (album art) and "icon" (file icons), the power status control and the
// update checker ("/GUI/AutoUpdate/").
//
// Closing the window is a quit request: it reaches the application object as
// a close event, which decides whether the program ends.

#include "network/exchange/network.h"
#include "state/statenode.h"

#include <QDir>
#include <QObject>
#include <QStringList>

#include <memory>

class JobController;
class LibrarianController;
class NetworkApplicationVersionObserver;
class PowerStatusControl;
class QQuickView;
class QWindow;
class VantorEngine;
class VantorScriptRoot;
class ulvoAutoUpdater;

namespace librarian
{
class Librarian;
}

class VantorGUI : public QObject, public StateNode
{
    Q_OBJECT
public:
    VantorGUI(ulvo::Node* parent, StateMap* stateMap, LibrarianController* librarianController,
        JobController* jobController, NetworkApplicationVersionObserver* versionObserver, VantorEngine* engine,
        std::shared_ptr<librarian::Librarian> librarian, ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network);
    ~VantorGUI() override;

    // Prepares the window (title, size, context property); shows nothing yet.
    void init();
    // Loads the skin's main QML file into the window, or leaves the page empty.
    void loadVantorUI();
    // Shows the window, full screen when the configuration launches so.
    void checkInitialFullScreenState();
    // Periodic work on the main thread.
    void idle();

    void raise();
    void hide();

    // The folder of the current skin ("-skindir DIR" wins over the configuration).
    QDir skinDir() const;
    QWindow* window() const;
    QQuickView* view() const { return m_view.get(); }
    PowerStatusControl* powerStatusControl() const { return m_powerStatusControl.get(); }

    // Qt Quick draws with OpenGL where the platform has it, else (offscreen,
    // no GPU) with its software renderer. Before the first window; a backend
    // chosen through the environment stays.
    static void chooseSceneGraphBackend();

    // The skin folder that `arguments` name with "-skindir DIR", else
    // `configuredSkin` among the program's skins (empty name: none).
    static QString skinFolder(const QStringList& arguments, const QString& configuredSkin);

    // Registers the interface's own property `name` under "/GUI/Scripted/"
    // (listed, so saved and restored, when `persistent`).
    void registerScriptedPropery(const QString& name, const State& initialState, bool persistent);
    VantorScriptRoot* scriptRoot() const { return m_scriptRoot.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StateMap* const m_stateMap;
    LibrarianController* const m_librarianController;
    JobController* const m_jobController;
    NetworkApplicationVersionObserver* const m_versionObserver;
    VantorEngine* const m_engine;
    const std::shared_ptr<librarian::Librarian> m_librarian;
    const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> m_network;
    std::unique_ptr<QQuickView> m_view;
    ulvo::refptr<VantorScriptRoot> m_scriptRoot;
    std::unique_ptr<PowerStatusControl> m_powerStatusControl;
    ulvo::refptr<ulvoAutoUpdater> m_autoUpdater;
};
