#pragma once
// The global object through which the interface's QML reaches native code
// (the context property "Vantor" of the main view): state-tree properties
// wrapped as Qt objects, properties the interface creates itself under
// "/GUI/Scripted/", debug values, the tool tip, configuration flags, the
// application's identity, the decks' track data, the interface controllers,
// the object of the selected MIDI device and the quit request.
//
// Everything here runs on the main thread. The GUI holds the reference that
// keeps the root alive and destroys it before the state tree.

#include "power/PowerStatusControl.h"
#include "qml/QmlMidiDeviceObject.h"

#include "engine/mixer/recordingviewstatecontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "network/player/networkapplicationversionobserver.h"

#include "state/bindings/qobjproperty.h"
#include "state/property.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/track/itrackdata.h"
#include "library/track/itrackdatafactory.h"

#include "ulvo/quitreasons.h"
#include "ulvo/refcounted.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class DrumPatternRenderer;
class QWindow;
class RecorderControl;
class StateMap;
class TrackRenderer;
class VantorGUI;
class VantorWindowHandler;

namespace scriptroot
{
class ScriptFileAccess;
} // namespace scriptroot

class VantorScriptRoot : public QObject, public Property::Observer, public ulvo::refcounted
{
    Q_OBJECT
    Q_PROPERTY(QmlMidiDeviceObject* qmlMidiDeviceObject READ qmlMidiDeviceObject NOTIFY qmlMidiDeviceObjectChanged)
    Q_PROPERTY(QString toolTip READ getToolTip WRITE setToolTip NOTIFY toolTipChanged)
    Q_PROPERTY(QPoint toolTipPos READ getToolTipPos WRITE setToolTipPos NOTIFY toolTipChanged)
    Q_PROPERTY(ITrackData* trackDataDeck1 READ trackDataDeck1 NOTIFY trackDataDeck1Changed)
    Q_PROPERTY(ITrackData* trackDataDeck2 READ trackDataDeck2 NOTIFY trackDataDeck2Changed)
    Q_PROPERTY(ITrackData* trackDataDeck3 READ trackDataDeck3 NOTIFY trackDataDeck3Changed)
    Q_PROPERTY(ITrackData* trackDataDeck4 READ trackDataDeck4 NOTIFY trackDataDeck4Changed)
    Q_PROPERTY(LibrarianController* librarianController READ librarianController NOTIFY librarianControllerChanged)
    Q_PROPERTY(JobController* jobController READ jobController NOTIFY jobControllerChanged)
    Q_PROPERTY(NetworkApplicationVersionObserver* networkApplicationVersionObserver READ
            networkApplicationVersionObserver NOTIFY networkApplicationVersionObserverChanged)
    Q_PROPERTY(RecordingViewStateController* recordingViewController READ recordingViewController NOTIFY
            recordingViewControllerChanged)
    Q_PROPERTY(PowerStatusControl* powerStatusControl READ getPowerStatusControl NOTIFY powerStatusControlChanged)
    Q_PROPERTY(bool bypassQuitFilter READ bypassQuitFilter WRITE setBypassQuitFilter NOTIFY bypassQuitFilterChanged)

public:
    // Holds `stateMap` weakly, observes "/Client/Assignments/MidiDevices" and
    // switches the quit-reason file off. `gui` may be null (no scripted
    // properties then).
    VantorScriptRoot(StateMap* stateMap, VantorGUI* gui, ulvo::refptr<ITrackDataFactory> trackDataFactory);
    ~VantorScriptRoot() override;

    // Native-side setters (the GUI's). The deck setters signal on every call.
    void setTrackDataDeck1(ulvo::refptr<ITrackData> trackData);
    void setTrackDataDeck2(ulvo::refptr<ITrackData> trackData);
    void setTrackDataDeck3(ulvo::refptr<ITrackData> trackData);
    void setTrackDataDeck4(ulvo::refptr<ITrackData> trackData);
    // Held weakly; signalled only when the object differs from the live one held.
    void setLibrarianController(ulvo::refptr<LibrarianController> controller);
    void setJobController(ulvo::refptr<JobController> controller);
    void setNetworkApplicationVersionObserver(ulvo::refptr<NetworkApplicationVersionObserver> observer);
    // A new recording view controller over `recorder`, in place of the previous one.
    void registerRecorderControl(RecorderControl* recorder);
    void setPowerStatusControl(PowerStatusControl* control);

    // `path` followed by this platform's suffix.
    static QString platformSpecificPropertyPath(const QString& path);

    ITrackDataFactory* trackDataFactory() const { return m_trackDataFactory.get(); }
    RecordingViewStateController* recordingViewController() const { return m_recordingViewController.get(); }
    bool bypassQuitFilter() const { return m_bypassQuitFilter; }
    // Signals only on a change.
    void setBypassQuitFilter(bool bypass);

    // Rebuilds the MIDI device objects when the device list changes.
    void stateChanged(Property* property) override;

public slots:
    bool isBeta() const { return false; }
    bool isZizev() const { return false; }
    StateMap* stateMap() const;
    QString version() const;
    QString applicationId() const;
    QString getOperatingSystem() const;
    QString hostName() const;

    // A property of the state type `type` named `path` under "/GUI/Scripted/";
    // false (with a warning) for an empty name or one holding "/", an
    // existing property or an unknown type.
    bool createProperty(const QString& path, bool persistent, int type);
    // The wrapper of the property at the absolute `path` (created when
    // missing); the same wrapper for the root's lifetime. Null for a path
    // without the leading "/" or once the state tree is gone.
    QObjProperty* getProperty(const QString& path);
    // The same with colour wrappers (a cache of their own); any non-empty path.
    QObjColorProperty* getColorProperty(const QString& path);

    void setDebugValue(const QString& name, const QString& value);
    // "not set" for a name without a value.
    QString debugValue(const QString& name) const;

    bool isULVODJ();
    bool isKS05();
    bool isTessaro();
    bool isKT07();
    bool isKT09();
    bool isKP23();
    bool motorizedPlatters();
    bool masterlessSync();
    bool hasThreeNotchMicAttenuation();
    QString configurationName();

    // The key's index in the alphabetical table; -1 when the text names none.
    int getKeyIndex(const QString& key) const;

    QuitReasons::Reason quitReason() const;
    // Records the reason, bypasses the quit filter when forced and turns
    // "/Client/Quit" on.
    void quit(QuitReasons::Reason reason = QuitReasons::Poweroff, bool force = false);
    void quitStarted();
    void quitCancelled();

    QmlMidiDeviceObject* qmlMidiDeviceObject() const;
    QString getToolTip() const { return m_toolTip; }
    void setToolTip(const QString& toolTip);
    // The mouse position in the main window's coordinates.
    QPoint getToolTipPos() const;
    void setToolTipPos(const QPoint& position);
    ITrackData* trackDataDeck1() const { return m_trackDataDeck1.get(); }
    ITrackData* trackDataDeck2() const { return m_trackDataDeck2.get(); }
    ITrackData* trackDataDeck3() const { return m_trackDataDeck3.get(); }
    ITrackData* trackDataDeck4() const { return m_trackDataDeck4.get(); }
    LibrarianController* librarianController() const;
    JobController* jobController() const;
    NetworkApplicationVersionObserver* networkApplicationVersionObserver() const;
    PowerStatusControl* getPowerStatusControl() const { return m_powerStatusControl; }

    // ---- Files, dialogs and system services (VantorScriptRootServices.cpp) ----
public slots:
    // Dialogs. The chosen name goes into the string property at
    // `propertyPath`; the dialogs start in the main window's last-used folder.
    QString saveDialog(
        const QString& filter, const QString& defaultFolder, const QString& defaultFileName, const QString& category);
    QString getSaveFileName(const QString& filter, const QString& folder);
    void setSaveFileName(
        const QString& propertyPath, const QString& filter, const QString& folder, bool fileNameOnly = false);
    bool setOpenFileName(
        const QString& propertyPath, const QString& filter, const QString& folder, bool fileNameOnly = false);
    // `modal`, `hasParent` and `parent` do not change the dialog.
    void setExistingDirectory(const QString& propertyPath, bool modal, bool hasParent, QObject* parent);
    void textDialogToProperty(const QString& propertyPath, const QString& title);
    void debugPrintAllProperties();

    // Writes a local file inside the program's folders; failures are logged.
    void writeToFile(const QString& filename, const QString& content);

    QString localFileFromUrl(const QUrl& url);
    bool urlExists(const QUrl& url);
    QUrl urlFromLocalFile(const QString& localFile);
    bool isDirectory(const QUrl& url);
    QStringList entryList(const QUrl& url, const QStringList& nameFilters, bool recursive);
    QStringList removeFileTypesFromList(const QStringList& fileTypes, const QStringList& list);
    QString localMusicFolder();
    // The file `name` in the skin folder, or " " when it has none.
    QString getFullPathFromQmlFile(const QString& name);

    QString abbreviate(const QString& str, int availableSpace, const QFont& font);
    QString roundNumber(double number, int decimals);
    bool contains(const QStringList& list, const QString& value);

    // Runs the skin's own command line through "/bin/sh -c" and returns its
    // trimmed standard output. Nothing but the skin's code calls it.
    QString executeCommand(const QString& command);
    // Asks the login manager to power the computer off.
    void shutdownOS();
    void sleepFor(int msecs);

    // New models that the QML engine owns.
    QAbstractItemModel* getMidiDeviceControlModel(const QString& devicePath);
    QAbstractItemModel* getMidiAssignmentModel(const QString& devicePath);
    QAbstractItemModel* getStateMapModel(const QString& rootPath, int filter);
    // New renderers that QML never deletes; null once the state tree is gone.
    TrackRenderer* createTrackRenderer();
    DrumPatternRenderer* createDrumPatternRenderer();

    void raise();
    // Resizes the window, which stays whole on a screen.
    void setGeometry(int width, int height);
    void fullscreenWindowOnScreen(QWindow* window, int location, int visibility);
    void showOnScreenKeyboard();
    void hideOnScreenKeyboard();

    // Diagnostics: an abnormal end for the crash handler, and a main thread
    // blocked long past the freeze detector's limit.
    void crash();
    void freeze();

protected slots:
    bool setFileName(const QString& result, bool fileNameOnly = false);
    // Texts for QML: empty on success, else "Couldn't find ..." or "Unable to ...".
    QString getTextFromFile(const QUrl& url);
    QString writeTextToFile(const QUrl& url, const QString& text, bool append = false);
    QString removeFile(const QUrl& url);
    QString resolvePath(const QString& path);
    // Also saved as "screenshot.png" in the user data folder.
    QPixmap getScreenShot();
    bool hasCommandLineArgument(const QString& argument);
    // Shows the item in the desktop's file manager (else opens its folder).
    void revealPathInFileManager(const QString& path);

public:
    QStringList entryList(const QString& path, const QStringList& nameFilters, bool recursive);

protected:
    // Sets the property that the next chosen name goes to (consumed by setFileName).
    void beginDialog(const QString& target, bool saveMode, bool directoryMode, const QString& filter);
    // Writes `value` into the string property at `path` (a new string
    // property when it has no state; a warning for another type).
    static void writeStringProperty(StateMap& map, const QString& path, const QString& value);

private:
    scriptroot::ScriptFileAccess fileAccess() const;
    // Where a file dialog opens: `folder`, else the last folder used when
    // it is still there, else the music folder.
    QString startFolder(const QString& folder);
    static QAbstractItemModel* ownedByQml(QAbstractItemModel* model);
    // ---- end of files, dialogs and system services ----

signals:
    void bypassQuitFilterChanged();
    void debugValueChanged();
    void toolTipChanged();
    void trackDataDeck1Changed();
    void trackDataDeck2Changed();
    void trackDataDeck3Changed();
    void trackDataDeck4Changed();
    void librarianControllerChanged();
    void jobControllerChanged();
    void networkApplicationVersionObserverChanged();
    void recordingViewControllerChanged();
    void powerStatusControlChanged();
    void qmlMidiDeviceObjectChanged();

private:
    // Holds `object` weakly in `held` unless it is the live one held; true when it changed.
    template <class T> static bool replaceWeak(ulvo::weakptr<T>& held, const ulvo::refptr<T>& object);

    QMap<QString, QString> m_debugValues;
    const ulvo::weakptr<StateMap> m_stateMap;
    VantorGUI* const m_gui;
    QString m_toolTip;
    QPoint m_toolTipPos;
    // Where the next dialog's chosen name goes (empty: nowhere).
    QString m_dialogTargetPath;
    std::unique_ptr<VantorWindowHandler> m_windowHandler;
    bool m_bypassQuitFilter = false;
    QHash<const Property*, ulvo::refptr<QObjColorProperty>> m_colorProperties;
    QHash<const Property*, ulvo::refptr<QObjProperty>> m_properties;
    bool m_dialogSaveMode = false;
    QString m_dialogFilter;
    bool m_dialogDirectoryMode = false;
    ulvo::refptr<ITrackData> m_trackDataDeck1;
    ulvo::refptr<ITrackData> m_trackDataDeck2;
    ulvo::refptr<ITrackData> m_trackDataDeck3;
    ulvo::refptr<ITrackData> m_trackDataDeck4;
    const ulvo::refptr<ITrackDataFactory> m_trackDataFactory;
    ulvo::weakptr<LibrarianController> m_librarianController;
    ulvo::weakptr<JobController> m_jobController;
    ulvo::weakptr<NetworkApplicationVersionObserver> m_networkApplicationVersionObserver;
    ulvo::refptr<RecordingViewStateController> m_recordingViewController;
    PowerStatusControl* m_powerStatusControl = nullptr;
    ulvo::refptr<Property> m_midiDevicesProperty;
    QString m_selectedMidiDevice;
    QMap<QString, ulvo::refptr<QmlMidiDeviceObject>> m_midiDeviceObjects;
};
