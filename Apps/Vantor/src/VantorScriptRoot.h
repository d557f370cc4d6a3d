#pragma once
// The global object through which the interface's QML reaches native code
// (the context property "Vantor"). So far it offers the state tree's
// properties as Qt objects.

#include "scriptroot/ScriptFileAccess.h"
#include "state/bindings/qobjproperty.h"
#include "trackdata/track/itrackdatafactory.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>

class DrumPatternRenderer;
class QWindow;
class StateMap;
class TrackRenderer;
class VantorGUI;
class VantorWindowHandler;

class VantorScriptRoot : public QObject
{
    Q_OBJECT
public:
    explicit VantorScriptRoot(StateMap* stateMap, QObject* parent = nullptr);
    ~VantorScriptRoot() override;

    // The wrapper of the property at the absolute `path` (created when
    // missing); the same wrapper for the root's lifetime. Null for a path
    // without the leading "/" or once the state tree is gone.
    Q_INVOKABLE QObjProperty* getProperty(const QString& path);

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
    static QAbstractItemModel* ownedByQml(QAbstractItemModel* model);

    QString m_dialogTarget;
    bool m_dialogSaveMode = false;
    QString m_dialogFilter;
    bool m_dialogDirectoryMode = false;
    VantorWindowHandler* m_windowHandler = nullptr; // a child, made on first use
    // ---- end of files, dialogs and system services ----

private:
    const ulvo::weakptr<StateMap> m_stateMap;
    VantorGUI* m_gui = nullptr;
    ulvo::refptr<ITrackDataFactory> m_trackDataFactory;
    std::map<const Property*, ulvo::refptr<QObjProperty>> m_properties;
};
