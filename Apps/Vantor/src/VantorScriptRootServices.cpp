// The script root's files, dialogs and system services: file dialogs that
// write into properties, text files, URLs and folder listings, text
// utilities, requests to the desktop session, models, renderers, windows and
// the two diagnostics. Everything runs on the main thread, where QML calls it.

#include "VantorScriptRoot.h"

#include "VantorLogging.h"
#include "app/VantorGUI.h"
#include "assignments/AssignmentModels.h"
#include "assignments/models.h"
#include "gui/DialogLook.h"
#include "gui/GuiSettings.h"
#include "gui/VantorWindowHandler.h"
#include "scriptroot/DesktopSession.h"
#include "scriptroot/ScriptFileAccess.h"
#include "scriptroot/ScriptDialogRules.h"
#include "scriptroot/ScriptEntryList.h"
#include "scriptroot/ScriptFolders.h"
#include "scriptroot/ScriptText.h"
#include "scriptroot/ScriptUrls.h"
#include "scriptroot/ShellCommand.h"
#include "waveform/DrumPatternRenderer.h"
#include "waveform/TrackRenderer.h"

#include "engine/preferences/locationcontrol.h"
#include "state/statemap.h"
#include "state/translators/stringtranslator.h"
#include "ulvo/platformutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QQmlEngine>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QWindow>

#include <cstdlib>

namespace
{

const char* const kGuiContext = "VantorGUI";
const char* const kWriteToFileFunction = "void VantorScriptRoot::writeToFile(const QString &, const QString &)";

QString guiText(const char* text)
{
    return QCoreApplication::translate(kGuiContext, text);
}

// One file dialog of the program's own (not the platform's), in the colour
// scheme's look; the chosen path, or the empty text when cancelled.
QString runFileDialog(const StateMap* map, const QString& caption, const QString& start, const QString& filter,
    QFileDialog::AcceptMode mode, QFileDialog::FileMode fileMode)
{
    QFileDialog dialog(nullptr, caption, QString(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(fileMode);
    if (fileMode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    const QFileInfo place(start);
    if (place.isDir()) {
        dialog.setDirectory(place.absoluteFilePath());
    } else {
        dialog.setDirectory(place.absolutePath());
        dialog.selectFile(place.fileName());
    }
    DialogLook::apply(dialog, DialogLook::schemeColours(map));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

} // namespace

// ---- Dialogs ----

QString VantorScriptRoot::saveDialog(
    const QString& filter, const QString& defaultFolder, const QString& defaultFileName, const QString& category)
{
    const QString key = QStringLiteral("DialogFolder/") + category;
    QSettings settings;
    // The folder last used for this kind of file, else the given one, else the music folder.
    const QString start = QFileInfo(defaultFolder).isDir() ? defaultFolder : localMusicFolder();
    QString folder = settings.value(key, start).toString();
    if (!QFileInfo(folder).isDir())
        folder = start;
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    const QString chosen = runFileDialog(map.get(), guiText("Save File"), folder + QLatin1Char('/') + defaultFileName,
        filter, QFileDialog::AcceptSave, QFileDialog::AnyFile);
    if (!chosen.isEmpty())
        settings.setValue(key, QFileInfo(chosen).absolutePath());
    return chosen;
}

QString VantorScriptRoot::getSaveFileName(const QString& filter, const QString& folder)
{
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    const QString chosen = runFileDialog(map.get(), guiText("Save File"), startFolder(folder),
        scriptroot::saveDialogFilter(filter), QFileDialog::AcceptSave, QFileDialog::AnyFile);
    if (!chosen.isEmpty() && m_gui)
        m_gui->setLastUsedFolder(QFileInfo(chosen).absolutePath());
    return chosen;
}

void VantorScriptRoot::setSaveFileName(
    const QString& propertyPath, const QString& filter, const QString& folder, bool fileNameOnly)
{
    beginDialog(propertyPath, true, false, filter);
    setFileName(getSaveFileName(filter, folder), fileNameOnly);
}

bool VantorScriptRoot::setOpenFileName(
    const QString& propertyPath, const QString& filter, const QString& folder, bool fileNameOnly)
{
    beginDialog(propertyPath, false, false, filter);
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    return setFileName(runFileDialog(map.get(), guiText("Open File"), startFolder(folder), filter,
                           QFileDialog::AcceptOpen, QFileDialog::ExistingFile),
        fileNameOnly);
}

void VantorScriptRoot::setExistingDirectory(const QString& propertyPath, bool, bool, QObject*)
{
    beginDialog(propertyPath, false, true, QString());
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    setFileName(runFileDialog(map.get(), guiText("Open Folder"), startFolder(QString()), QString(),
                    QFileDialog::AcceptOpen, QFileDialog::Directory),
        false);
}

void VantorScriptRoot::textDialogToProperty(const QString& propertyPath, const QString& title)
{
    m_dialogSaveMode = false;
    if (propertyPath.isEmpty())
        return;
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    QInputDialog prompt;
    prompt.setWindowTitle(title);
    prompt.setInputMode(QInputDialog::TextInput);
    DialogLook::apply(prompt, DialogLook::schemeColours(map.get()));
    const bool accepted = prompt.exec() == QDialog::Accepted;
    const QString text = prompt.textValue();
    if (accepted && !text.isEmpty() && map)
        writeStringProperty(*map, propertyPath, text);
}

bool VantorScriptRoot::setFileName(const QString& result, bool fileNameOnly)
{
    const QString filter = m_dialogFilter;
    m_dialogFilter.clear();
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    if (!map || m_dialogTargetPath.isEmpty() || result.isEmpty())
        return false;
    const scriptroot::DialogMode mode { m_dialogSaveMode, m_dialogDirectoryMode };
    const QString value = scriptroot::dialogValue(result, mode, filter, fileNameOnly);
    if (m_gui)
        m_gui->setLastUsedFolder(scriptroot::nextDialogFolder(result, mode));
    writeStringProperty(*map, m_dialogTargetPath, value);
    m_dialogTargetPath.clear();
    return true;
}

void VantorScriptRoot::debugPrintAllProperties()
{
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    const QString chosen = runFileDialog(map.get(), guiText("Save Property Dump to ..."), startFolder(QString()),
        QString(), QFileDialog::AcceptSave, QFileDialog::AnyFile);
    if (!chosen.isEmpty() && map)
        map->dumpPropertyMap(chosen);
}

void VantorScriptRoot::beginDialog(const QString& target, bool saveMode, bool directoryMode, const QString& filter)
{
    m_dialogTargetPath = target;
    m_dialogSaveMode = saveMode;
    m_dialogDirectoryMode = directoryMode;
    m_dialogFilter = filter;
}

void VantorScriptRoot::writeStringProperty(StateMap& map, const QString& path, const QString& value)
{
    const ulvo::refptr<Property> property = map.getProperty(path.toUtf8().toStdString());
    if (property->stateType() == -1) {
        property->replace(StringTranslator::createInitialState(value.toUtf8().toStdString(), false), true);
        return;
    }
    if (property->stateType() != StringTranslator::kStateType) {
        qCWarning(log_vantor) << "error: string type expected";
        return;
    }
    if (auto* translator = dynamic_cast<StringTranslator*>(property->translator().get()))
        translator->setString(value);
}

// ---- Text files ----

scriptroot::ScriptFileAccess VantorScriptRoot::fileAccess() const
{
    const QString skin = m_gui ? m_gui->skinDir().absolutePath() : QString();
    return scriptroot::ScriptFileAccess(scriptroot::applicationFileFolders(skin));
}

QString VantorScriptRoot::getTextFromFile(const QUrl& url)
{
    return fileAccess().readText(url);
}

QString VantorScriptRoot::writeTextToFile(const QUrl& url, const QString& text, bool append)
{
    return fileAccess().writeText(url, text, append);
}

QString VantorScriptRoot::removeFile(const QUrl& url)
{
    return fileAccess().remove(url);
}

void VantorScriptRoot::writeToFile(const QString& filename, const QString& content)
{
    const scriptroot::ScriptFileAccess::WriteResult result = fileAccess().writeFile(filename, content.toUtf8());
    if (!result.opened)
        qCCritical(log_vantor) << kWriteToFileFunction << "Could not open file for writing:" << filename;
    else if (!result.error.isEmpty())
        qCCritical(log_vantor) << kWriteToFileFunction << result.error << "; Filename:" << filename;
}

// ---- URLs and paths ----

QString VantorScriptRoot::localFileFromUrl(const QUrl& url)
{
    return scriptroot::localFileFromUrl(url);
}

bool VantorScriptRoot::urlExists(const QUrl& url)
{
    const QString name = scriptroot::localFileFromUrl(url);
    return !name.isEmpty() && QFile::exists(name);
}

QUrl VantorScriptRoot::urlFromLocalFile(const QString& localFile)
{
    return QUrl::fromLocalFile(localFile);
}

bool VantorScriptRoot::isDirectory(const QUrl& url)
{
    const QString name = scriptroot::folderNameFromUrl(url);
    return !name.isEmpty() && QFileInfo(name).isDir();
}

QString VantorScriptRoot::resolvePath(const QString& path)
{
    // Links resolved, spelled as the file system spells the name.
    return QFileInfo(path).canonicalFilePath();
}

QStringList VantorScriptRoot::entryList(const QUrl& url, const QStringList& nameFilters, bool recursive)
{
    return entryList(scriptroot::localFileFromUrl(url), nameFilters, recursive);
}

QStringList VantorScriptRoot::entryList(const QString& path, const QStringList& nameFilters, bool recursive)
{
    return scriptroot::entryList(path, nameFilters, recursive);
}

QStringList VantorScriptRoot::removeFileTypesFromList(const QStringList& fileTypes, const QStringList& list)
{
    return scriptroot::removeFileTypesFromList(fileTypes, list);
}

QString VantorScriptRoot::startFolder(const QString& folder)
{
    if (!folder.isEmpty())
        return folder;
    const QString last = m_gui ? m_gui->getLastUsedFolder() : QString();
    return QFileInfo(last).isDir() ? last : localMusicFolder();
}

QString VantorScriptRoot::localMusicFolder()
{
    for (const auto location : { QStandardPaths::MusicLocation, QStandardPaths::DocumentsLocation }) {
        const QStringList folders = QStandardPaths::standardLocations(location);
        if (!folders.isEmpty())
            return folders.first();
    }
    return QDir::homePath();
}

QString VantorScriptRoot::getFullPathFromQmlFile(const QString& name)
{
    if (!m_gui)
        return QStringLiteral(" ");
    const QString path = QDir::cleanPath(m_gui->skinDir().path()) + QDir::separator() + name;
    return QFileInfo::exists(path) ? path : QStringLiteral(" ");
}

// ---- Text utilities ----

QString VantorScriptRoot::abbreviate(const QString& str, int availableSpace, const QFont& font)
{
    return scriptroot::abbreviate(str, availableSpace, font);
}

QString VantorScriptRoot::roundNumber(double number, int decimals)
{
    return scriptroot::roundNumber(number, decimals);
}

bool VantorScriptRoot::contains(const QStringList& list, const QString& value)
{
    return scriptroot::contains(list, value);
}

// ---- Operating system ----

QPixmap VantorScriptRoot::getScreenShot()
{
    QScreen* const screen = QGuiApplication::primaryScreen();
    const QPixmap pixmap = screen ? screen->grabWindow(0) : QPixmap();
    pixmap.save(LocationControl::userDataFolder() + QStringLiteral("/screenshot.png"), "PNG");
    return pixmap;
}

bool VantorScriptRoot::hasCommandLineArgument(const QString& argument)
{
    return QCoreApplication::arguments().contains(argument, Qt::CaseInsensitive);
}

void VantorScriptRoot::revealPathInFileManager(const QString& path)
{
    scriptroot::DesktopSession::revealPath(path);
}

QString VantorScriptRoot::executeCommand(const QString& command)
{
    return scriptroot::executeCommand(command);
}

void VantorScriptRoot::shutdownOS()
{
    scriptroot::DesktopSession::powerOff();
}

void VantorScriptRoot::sleepFor(int msecs)
{
    if (msecs > 0)
        ulvoUtils::thread::msleep(static_cast<unsigned long>(msecs));
}

// ---- Models and renderers ----

QAbstractItemModel* VantorScriptRoot::getMidiDeviceControlModel(const QString& devicePath)
{
    return ownedByQml(ulvoAssignments::createDeviceControlModel(m_stateMap.lock().get(), devicePath));
}

QAbstractItemModel* VantorScriptRoot::getMidiAssignmentModel(const QString& devicePath)
{
    return ownedByQml(ulvoAssignments::createAssignmentModel(m_stateMap.lock().get(), devicePath));
}

QAbstractItemModel* VantorScriptRoot::getStateMapModel(const QString& rootPath, int filter)
{
    return ownedByQml(ulvoAssignments::createStateMapModel(m_stateMap.lock().get(), rootPath, filter));
}

QAbstractItemModel* VantorScriptRoot::ownedByQml(QAbstractItemModel* model)
{
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

TrackRenderer* VantorScriptRoot::createTrackRenderer()
{
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    if (!map)
        return nullptr;
    // QML's until it starts rendering; then it deletes itself when done.
    auto* renderer = new TrackRenderer(map, m_trackDataFactory);
    QQmlEngine::setObjectOwnership(renderer, QQmlEngine::JavaScriptOwnership);
    return renderer;
}

DrumPatternRenderer* VantorScriptRoot::createDrumPatternRenderer()
{
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    if (!map)
        return nullptr;
    auto* renderer = new DrumPatternRenderer(map);
    QQmlEngine::setObjectOwnership(renderer, QQmlEngine::CppOwnership);
    return renderer;
}

// ---- Windows ----

void VantorScriptRoot::raise()
{
    QWindow* const window = m_gui ? m_gui->window() : nullptr;
    if (!window)
        return;
    if (window->windowState() & Qt::WindowMinimized)
        window->showNormal();
    window->raise();
}

void VantorScriptRoot::setGeometry(int width, int height)
{
    // The new size stays whole on the screen with its frame, moved where it would hang off.
    if (QWindow* const window = m_gui ? m_gui->window() : nullptr)
        window->setGeometry(GuiSettings::wholeOnAScreen(
            QRect(window->x(), window->y(), width, height), GuiSettings::screenAreas(), window->frameMargins()));
}

void VantorScriptRoot::fullscreenWindowOnScreen(QWindow* window, int location, int visibility)
{
    if (!VantorWindowHandler::isKnownVisibility(visibility)) {
        qCWarning(log_vantor_gui) << "Not placing a window with the unknown visibility" << visibility;
        return;
    }
    if (!m_windowHandler)
        m_windowHandler = std::make_unique<VantorWindowHandler>(this);
    m_windowHandler->addWindow(window, static_cast<VantorWindowHandler::VantorWindowLocation>(location),
        static_cast<QWindow::Visibility>(visibility));
}

void VantorScriptRoot::showOnScreenKeyboard() { }

void VantorScriptRoot::hideOnScreenKeyboard() { }

// ---- Diagnostics ----

void VantorScriptRoot::crash()
{
    std::abort();
}

void VantorScriptRoot::freeze()
{
    ulvoUtils::thread::msleep(100000000UL);
}
