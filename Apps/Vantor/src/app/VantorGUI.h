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
// The window's geometry and state are restored when the skin is loaded. A
// first close request switches "/Client/Quit" on, unless the interface holds
// it to ask the user first (`quitRequested`; not after a forced quit); when
// it turns on (from here or any other writer) the window stores its geometry
// and state and queues the application's quit. A close request after that is
// Qt's. A new skin selection reloads the interface.
//
// It is also the node "/GUI": the interface's switches (eco mode, tooltips,
// MIDI learn, full screen, the panels), the views (/GUI/Views/), on the
// embedded configurations the deck layout (/GUI/Decks/), and the properties
// the interface makes at run time (/GUI/Scripted/). The saved ones are read
// from "VantorGuiState.json" in the state folder while the window is built
// and written back when it goes; saved scripted properties, which the
// interface creates later, take their saved values from the same reading.

#include "gui/VantorQuickView.h"

#include "network/exchange/hostmodel.h"
#include "network/exchange/network.h"
#include "state/statenode.h"

#include <QDir>
#include <QQmlError>
#include <QUrl>
#include <QStringList>

#include <memory>
#include <vector>

class Decks;
class OverwriteQuestion;
class OverwriteQuestionBox;
class StateDeSerializer;
class FrameRateCap;
class JobController;
class QQmlContext;
class QQuickItem;
class VantorViews;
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

// The last visible item named "Tooltip" under `scenePosition` among the
// children of `item`, an earlier sibling's matching descendant first; items
// whose "ignoreChildTooltips" is true are passed over with all below them.
// A child that holds the point and whose "coversTooltips" is true (or holds
// such an item there) hides the children drawn before it (by z, then order):
// a page or box over the window shows only its own tooltips.
QQuickItem* findTooltipItem(QQuickItem* item, const QPointF& scenePosition);

// A close request of the window as the interface sees it: a handler of
// `VantorGUI::quitRequested` sets `held` when it asks the user first, whose
// answer then quits or keeps the window.
class QuitRequest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool held READ held WRITE setHeld)
public:
    bool held() const { return m_held; }
    void setHeld(bool held) { m_held = held; }

private:
    bool m_held = false;
};

class VantorGUI : public VantorQuickView, public StateNode
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem* tooltipItem READ getTooltipItem NOTIFY tooltipItemChanged)
public:
    VantorGUI(ulvo::Node* parent, StateMap* stateMap, LibrarianController* librarianController,
        JobController* jobController, NetworkApplicationVersionObserver* versionObserver, VantorEngine* engine,
        std::shared_ptr<librarian::Librarian> librarian, ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network);
    ~VantorGUI() override;

    // Prepares the window (title, size) and observes "/Client/Quit"; shows nothing yet.
    void init();
    static const QUrl kQmlErrorUrl;

    // The names of the preference tabs on `context` ("PreferencesTabUtility" ...).
    static void registerPreferencesTabNames(QQmlContext* context);
    // Every constant the interface reads from its root context (MIME texts,
    // focus areas, set extensions, track types, collection names, filter,
    // job error keys, on embedded configurations the layer view modes, the
    // preference tabs).
    static void registerContextProperties(QQmlContext* context, bool embedded);
    // The resource names of the application fonts, in their order.
    static const QStringList& applicationFontNames();

    // Loads the skin's main QML file, restores the window's geometry and
    // state and shows the window. While an interface is shown, the skin is
    // loaded again one event-loop turn later (after the old one has gone).
    // A skin that fails to load (or raises errors) is tried again twice; the
    // third failure in a row (in debug mode, "-aaa", the first) shows the
    // error page with the messages and a button that loads the skin again.
    Q_INVOKABLE void loadVantorUI();
    Q_INVOKABLE QString qmlErrorString() const;
    // Full screen when the configuration launches so.
    void checkInitialFullScreenState();
    // Periodic work on the main thread.
    void idle();
    // The librarian controller's search for new devices and its report of
    // attached drives it cannot use; nothing when the controller is gone.
    void searchForDevices();
    void checkForUnsupportedStorageDevices();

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
    // "/GUI/Scripted".
    StateNode* scriptedNode() const { return m_scripted.get(); }

    void stateChanged(Property* property) override;

    bool tooltipsActive() const { return m_tooltipsActive; }
    // The frame interval the window keeps (ms; -1: no cap).
    int frameInterval() const { return m_frameInterval; }

public slots:
    // The hosts of the network exchange; null without network.
    ulvoNetworkExchange::HostModel* getHostModel() const { return m_hostModel.get(); }
    QQuickItem* getTooltipItem() const { return m_tooltipItem; }
    void setTooltipItem(QQuickItem* item);
    void updateTooltipUnderCursor();

signals:
    void tooltipItemChanged();
    // An arrow, Return, Enter, Home or End no item took: the interface gives
    // the keyboard focus back to its active area.
    void activeFocusAreaForceActiveFocus();
    void toggleFullScreen(bool fullScreen);
    // The window's first close request, before "/Client/Quit" turns on.
    void quitRequested(QuitRequest* request);

protected:
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // A click or a turn of the wheel can open, close or scroll what lies
    // under a still pointer (a page, a menu, a list): its tooltip is looked
    // up again then.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Ctrl+R reloads the skin in debug mode; Ctrl+Shift+R clears the component cache.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Whether the interface holds a close request to ask the user first
    // (never after a forced quit).
    bool interfaceHoldsQuit();
    // The tooltip under the pointer now and once what the input set off has settled.
    void lookUpTooltipAfterInput();

private slots:
    void onQmlError(const QList<QQmlError>& warnings);
    void onToggleFullScreen(bool fullScreen);
    void onIsFullScreenChanged();

private:
    void loadQml(const QUrl& url);
    void reloadQml();
    void showErrorPage();
    void handleQmlErrors(const QList<QQmlError>& errors, bool allErrors);
    void setupWindowTitle();
    void addApplicationFonts();
    void registerRecorderControl();
    // The "/GUI" properties, in their order.
    void registerGuiProperties();
    void registerPerDeckProperties();
    void registerEmbeddedMainViewLayouts();
    void initializeScriptedProperties();
    void applyEcoMode();
    void updateTooltipsActive(bool withForce);
    void lookUpTooltipAt(const QPointF& windowPosition);
    void onMidiDevicesChanged();
    void onTrackDataChanged(std::size_t deck);
    // Gives the pad decks the question they ask before a set file is replaced.
    void handOverwriteQuestion(OverwriteQuestion* question) const;

    StateMap* const m_stateMap;
    const ulvo::weakptr<LibrarianController> m_librarianController;
    JobController* const m_jobController;
    NetworkApplicationVersionObserver* const m_versionObserver;
    VantorEngine* const m_engine;
    const std::shared_ptr<librarian::Librarian> m_librarian;
    const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> m_network;
    std::unique_ptr<ulvoNetworkExchange::HostModel> m_hostModel;
    // The reading of the interface state, kept for the scripted properties.
    ulvo::refptr<StateDeSerializer> m_savedState;
    ulvo::refptr<VantorLocalization> m_localization;
    ulvo::refptr<VantorSkin> m_skin;
    ulvo::refptr<VantorScriptRoot> m_scriptRoot;
    std::unique_ptr<PowerStatusControl> m_powerStatusControl;
    const std::unique_ptr<OverwriteQuestionBox> m_overwriteQuestion;
    QString m_lastUsedFolder;
    ulvo::refptr<ulvoAutoUpdater> m_autoUpdater;
    ulvo::refptr<Property> m_quit;
    ulvo::refptr<VantorViews> m_views;
    ulvo::refptr<Decks> m_decks;
    ulvo::refptr<RefcountedStateNode> m_scripted;
    ulvo::refptr<Property> m_ecoMode;
    ulvo::refptr<Property> m_tooltipMode;
    ulvo::refptr<Property> m_forceTooltips;
    ulvo::refptr<Property> m_fullScreenActive;
    ulvo::refptr<Property> m_fullScreenStyle;
    ulvo::refptr<Property> m_learnMode;
    ulvo::refptr<Property> m_midiDevices;
    ulvo::refptr<Property> m_uiLoadingTime;
    ulvo::refptr<Property> m_qmlWarnings;
    QString m_qmlError;
    int m_failedLoads = 0;
    std::vector<ulvo::refptr<Property>> m_guiProperties;
    std::vector<ulvo::refptr<Property>> m_trackData;
    const bool m_debug;
    const bool m_ecoSwitch;
    const unsigned m_numberOfDecks;
    FrameRateCap* const m_frameRateCap; // owned by the window
    bool m_constructed = false;
    bool m_tooltipsActive = false;
    QQuickItem* m_tooltipItem = nullptr;
    int m_frameInterval = -1;
};
