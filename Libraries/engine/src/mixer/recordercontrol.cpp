#include "engine/mixer/recordercontrol.h"

#include "controltranslators.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using mixercontrols::translatorAs;

namespace
{

Q_LOGGING_CATEGORY(lcRecorder, "ulvo.engine.recorder")

const char* const kFolderError = "Unable to create destination directory on the selected device";
const char* const kStartError = "Unable to start recording; could not open file for writing.";
const char* const kWriteError = "Error when writing to device.";
const char* const kSlowError
    = "Recording was stopped because drive speed is too slow to record. Please record to another drive.";
const char* const kNoSpaceError
    = "There is not enough space on this device to record. Please choose another destination.";
const char* const kSavedAsLowSpace
    = "Recording has stopped because destination drive is low on space. Recording saved as ";
const char* const kMoveError = " exists and could not be removed; original file at: ";
const char* const kClaimError = " could not be created: ";
const char* const kOriginalAt = "; original file at: ";
const char* const kRefusedName = " is not a file name; original file at: ";
// Names tried before a clash is given up.
constexpr int kMaxNumbered = 100000;

std::filesystem::path pathOf(const QString& text)
{
    return std::filesystem::path(text.toStdString());
}

QString textOf(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

} // namespace

// Lets "Record" change only while open; closed while a stop is being saved.
class RecorderControl::RecordFilter : public Property::Filter
{
public:
    bool checkStateOperation(StateChannel::MessageType, const State&) override
    {
        return m_open.load(std::memory_order_acquire);
    }
    void setOpen(bool open) { m_open.store(open, std::memory_order_release); }

private:
    std::atomic<bool> m_open { true };
};

// The writer thread's part and error reports, in order, until the main
// thread takes them. Shared with the connections, so a late report never
// reaches a control that is gone.
class RecorderControl::WriterReports
{
public:
    void addPart(const QString& name)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_parts.append(name);
        m_waiting.store(true, std::memory_order_release);
    }
    void addError(int code)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back(code);
        m_waiting.store(true, std::memory_order_release);
    }
    // Cheap enough for every idle tick.
    bool waiting() const { return m_waiting.load(std::memory_order_acquire); }
    void take(QStringList& parts, std::vector<int>& errors)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.store(false, std::memory_order_relaxed);
        parts.swap(m_parts);
        errors.swap(m_errors);
        m_parts.clear();
        m_errors.clear();
    }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_waiting { false };
    QStringList m_parts;
    std::vector<int> m_errors;
};

RecorderControl::RecorderControl(RefcountedStateNode* parent, StateMap* map, ChannelRecorder* recorder)
    : QObject(nullptr)
    , RefcountedStateNode(parent, kNodeId, map, false)
    , m_recorder(recorder)
    , m_recordFilter(new RecordFilter)
    , m_reports(std::make_shared<WriterReports>())
    , m_space([](const std::filesystem::path& folder, std::error_code& error) {
        return std::filesystem::space(folder, error);
    })
{
    const auto noYes = [](bool on) { return TwoStateTranslator::createInitialState(on, on, "No", "Yes", false); };
    m_record = registerProperty("Record", TwoStateTranslator::createInitialState(false, false, "Off", "On", false),
        Observe | Force | NotifyInIdle);
    m_recordTime = registerProperty("RecordTime", StringTranslator::createInitialState(kZeroTimeString, false), Force);
    m_recordTimeDecimals = registerProperty("RecordTimeDecimals", IntegerTranslator::createInitialState(0, 0, 9), 0);
    m_warningDiskSpace = registerProperty("WarningDiskSpace", noYes(false), Force);
    m_criticalDiskSpace = registerProperty("CriticalDiskSpace", noYes(false), Force);
    m_fileName = registerProperty("FileName", StringTranslator::createInitialState("", false), Force);
    m_active = registerProperty(
        "Active", TwoStateTranslator::createInitialState(false, false, "Inactive", "Active", false), 0);
    m_abort = registerProperty("Abort",
        ActionTriggerTranslator::createInitialState(false, false, "Abort", "Do not abort"), Observe | NotifyInIdle);
    ulvo::refptr<Translator> holder;
    if (auto* name = translatorAs<StringTranslator>(m_fileName.get(), holder))
        name->setEditable(false);
    if (m_record)
        m_record->addFilter(m_recordFilter.get());
    if (map && Configuration::isEmbedded(map)) {
        m_devices = map->getProperty(kDevicesPath);
        m_devices->addObserver(this);
    }
    if (m_recorder) {
        // Taken on the writer's thread; the main thread drains them.
        const std::shared_ptr<WriterReports> reports = m_reports;
        connect(
            m_recorder.get(), &ChannelRecorder::recordSplit, m_recorder.get(),
            [reports](const QString& name) { reports->addPart(name); }, Qt::DirectConnection);
        connect(
            m_recorder.get(), &ChannelRecorder::error, m_recorder.get(),
            [reports](int code) { reports->addError(code); }, Qt::DirectConnection);
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &RecorderControl::onAboutToQuit);
}

RecorderControl::~RecorderControl()
{
    if (m_record)
        m_record->removeFilter(m_recordFilter.get());
    if (m_devices)
        m_devices->removeObserver(this);
}

void RecorderControl::setSpaceProvider(SpaceProvider provider)
{
    if (provider)
        m_space = std::move(provider);
}

bool RecorderControl::embedded() const
{
    const ulvo::refptr<StateMap> map = stateMap();
    return map && Configuration::isEmbedded(map.get());
}

// --- Properties -----------------------------------------------------------

QString RecorderControl::stringOf(const ulvo::refptr<Property>& property) const
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    return translator ? translator->string() : QString();
}

void RecorderControl::setString(const ulvo::refptr<Property>& property, const QString& text)
{
    ulvo::refptr<Translator> holder;
    auto* translator = translatorAs<StringTranslator>(property.get(), holder);
    if (translator && translator->string() != text)
        translator->setString(text);
}

bool RecorderControl::twoState(const ulvo::refptr<Property>& property) const
{
    ulvo::refptr<Translator> holder;
    const auto* translator = translatorAs<TwoStateTranslator>(property.get(), holder);
    return translator && translator->state();
}

void RecorderControl::setTwoState(const ulvo::refptr<Property>& property, bool on)
{
    ulvo::refptr<Translator> holder;
    auto* translator = translatorAs<TwoStateTranslator>(property.get(), holder);
    if (translator && translator->state() != on)
        translator->toggle(on);
}

void RecorderControl::stateChanged(Property* property)
{
    if (!property)
        return;
    // A controller or drive thread hands the change to the main thread; it
    // is dropped there if this control is gone by then.
    if (QThread::currentThread() != thread()) {
        const ulvo::refptr<Property> held(property);
        QMetaObject::invokeMethod(
            this, [this, held]() { stateChanged(held.get()); }, Qt::QueuedConnection);
        return;
    }
    if (mixercontrols::isIgnoredControllerChange(property))
        return;
    // A save prompt may run events: a change then waits for the stop to end.
    if (m_stopping) {
        m_deferred.emplace_back(property);
        return;
    }
    if (property == m_record.get()) {
        const bool recording = m_recorder && m_recorder->state() == ChannelRecorder::Recording;
        if (recording == twoState(m_record))
            return;
        if (recording)
            stopSequence(true);
        else
            startRecording();
    } else if (property == m_abort.get()) {
        if (!twoState(m_abort))
            return;
        stopSequence(false);
        clearRecording(false);
        setTwoState(m_abort, false);
    } else if (m_devices && property == m_devices.get()) {
        devicesChanged();
    }
}

// --- Recording ------------------------------------------------------------

void RecorderControl::idle()
{
    drainWriterReports();
    // The block's state first: the file's path is a string built on every call.
    if (!m_recorder || m_recorder->state() != ChannelRecorder::Recording || m_recordingFile.filePath().isEmpty())
        return;
    updateRecordTime();
    checkDiskSpace();
}

void RecorderControl::startRecording()
{
    if (!m_recorder || m_recorder->state() == ChannelRecorder::Recording)
        return;
    // Reports of an earlier writer belong to the earlier recording.
    drainWriterReports();
    // A paused recording keeps its file: a refused start must not lose it.
    const QFileInfo previous = m_recordingFile;
    if (!prepareTempDestination()) {
        m_errorMessage = QString::fromLatin1(kFolderError);
        m_recordingFile = previous;
        return;
    }
    if (m_recorder->state() == ChannelRecorder::Idle)
        m_recorder->setRecordingsFolder(pathOf(m_recordingFile.absolutePath()));
    if (!m_recorder->startRecording(m_recordingFile)) {
        m_errorMessage = QString::fromLatin1(kStartError);
        // The empty file made to claim the name is not a recording.
        QFile::remove(m_recordingFile.absoluteFilePath());
        m_recordingFile = previous;
        return;
    }
    m_partFiles.clear();
    setString(m_fileName, m_recordingFile.fileName());
    updateRecordingActive();
}

std::filesystem::path RecorderControl::desktopRecordingFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    std::error_code error;
    std::filesystem::path folder;
    if (!runtime.isEmpty() && std::filesystem::is_directory(runtime.toStdString(), error))
        folder = std::filesystem::path(runtime.toStdString()) / "Recordings";
    else
        folder = pathOf(QDir::tempPath()) / ("Recordings-" + std::to_string(::getuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcRecorder) << "Cannot create the recording folder" << textOf(folder) << ":" << strerror(errno);
        return {};
    }
    struct stat info = {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 077) != 0) {
        qCWarning(lcRecorder) << "The recording folder" << textOf(folder)
                              << "is not a private folder of this user; not recording there";
        return {};
    }
    return folder;
}

namespace
{

// Creates `path` empty, only when no file of that name exists (0600).
// EEXIST in `error` when it is taken.
bool claimName(const QString& path, int& error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return false;
    }
    ::close(fd);
    return true;
}

// Drops a name claimed by claimName that nothing was moved onto.
void releaseClaim(const QString& path)
{
    const QFileInfo claimed(path);
    if (claimed.isFile() && !claimed.isSymLink() && claimed.size() == 0)
        QFile::remove(path);
}

// The part's name with everything before its ".partN.wav" replaced by
// `base`; a name without that ending keeps its name.
QString partNamedAfter(const QString& part, const QString& base)
{
    static const QRegularExpression kPartStem(QStringLiteral("^.+(?=\\.part\\d+\\.wav$)"));
    const QRegularExpressionMatch stem = kPartStem.match(part);
    // Built by hand: `base` is the user's text, never a replacement pattern.
    return stem.hasMatch() ? base + part.mid(stem.capturedEnd()) : part;
}

} // namespace

// The saved names of one recording's files. Each name claimed for it is
// dropped again (releaseClaim) unless a file was moved onto it, so a save
// that fails half-way leaves no empty file behind.
class RecorderControl::SaveSet
{
public:
    SaveSet() = default;
    ~SaveSet() { clear(); }
    SaveSet(const SaveSet&) = delete;
    SaveSet& operator=(const SaveSet&) = delete;

    void claimed(const QString& path) { m_claimed << path; }
    // A file now sits under the name: it is no longer ours to drop.
    void moved(const QString& path) { m_claimed.removeAll(path); }
    // Releases every claim and forgets the names.
    void clear()
    {
        for (const QString& path : std::as_const(m_claimed))
            releaseClaim(path);
        m_claimed.clear();
        first.clear();
        parts.clear();
    }

    // The first file's saved path, and the parts' beside the part list
    // (empty for a part that is not moved).
    QString first;
    QStringList parts;

private:
    QStringList m_claimed;
};

int RecorderControl::claimSaveSet(const QFileInfo& target, bool replaceTarget, SaveSet& set, QString& failed) const
{
    const QDir sourceFolder = m_recordingFile.absoluteDir();
    const QDir targetFolder = target.absoluteDir();
    const QString base = target.completeBaseName();
    // Claims `path` for the set; EEXIST when it is taken, 0 when claimed.
    const auto claim = [&set, &failed](const QString& path) {
        int error = 0;
        if (claimName(path, error)) {
            set.claimed(path);
            return 0;
        }
        failed = path;
        return error;
    };
    for (int n = 0; n < kMaxNumbered; ++n) {
        set.clear();
        const QString setBase = n == 0 ? base : base + QLatin1Char('_') + QString::number(n);
        set.first
            = n == 0 ? target.absoluteFilePath() : targetFolder.filePath(setBase + QLatin1Char('.') + target.suffix());
        // The chosen name itself is replaced only where the user confirmed it.
        int error = n == 0 && replaceTarget ? 0 : claim(set.first);
        bool fixedName = false;
        for (int i = 0; error == 0 && i < m_partFiles.size(); ++i) {
            const QString& part = m_partFiles.at(i);
            if (!isBareFileName(part)) {
                set.parts << QString();
                continue;
            }
            const QString named = partNamedAfter(part, setBase);
            fixedName = named == part;
            set.parts << targetFolder.filePath(named);
            // A part that keeps its name and folder is not moved.
            if (set.parts.last() != sourceFolder.filePath(part))
                error = claim(set.parts.last());
        }
        if (error == 0) {
            if (n > 0)
                qCWarning(lcRecorder) << "A file named after" << base << "exists; the recording is saved as" << setBase;
            return 0;
        }
        // Numbering helps only a clash, and only names that take the number.
        if (error != EEXIST || fixedName) {
            set.clear();
            return error;
        }
    }
    set.clear();
    return EEXIST;
}

bool RecorderControl::createExclusively(QFileInfo& file, int digits, QChar separator)
{
    const QDir folder = file.absoluteDir();
    const QString base = file.completeBaseName();
    const QString suffix = file.suffix();
    // With digits every name is numbered (from 1); without, the plain name
    // comes first and a clash is numbered from 2.
    for (int n = digits > 0 ? 1 : 0; n < kMaxNumbered; ++n) {
        if (digits == 0 && n == 1)
            continue;
        const QString name = n == 0
            ? base + QLatin1Char('.') + suffix
            : base + separator + QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0')) + QLatin1Char('.') + suffix;
        const QString path = folder.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            file = QFileInfo(path);
            return true;
        }
        if (errno != EEXIST) {
            qCWarning(lcRecorder) << "Cannot create" << path << ":" << strerror(errno);
            return false;
        }
    }
    return false;
}

bool RecorderControl::prepareTempDestination()
{
    QString folder;
    if (embedded()) {
        ulvo::refptr<Translator> holder;
        auto* devices = translatorAs<StringListTranslator>(m_devices.get(), holder);
        if (!devices || devices->currentIdx() == 0)
            return false;
        folder = QDir(devices->string()).filePath(QString::fromLatin1(kSessionsDirName));
        if (!QDir().mkpath(folder))
            return false;
        m_recordingFile = QFileInfo(QDir(folder).filePath(QStringLiteral("Session") + QLatin1String(kExtension)));
        return createExclusively(m_recordingFile, 4, QLatin1Char('-'));
    }
    const std::filesystem::path ours = desktopRecordingFolder();
    if (ours.empty())
        return false;
    m_destinationFolder = ours;
    folder = textOf(ours);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    m_recordingFile = QFileInfo(QDir(folder).filePath(QStringLiteral("Session_") + stamp + QLatin1String(kExtension)));
    return createExclusively(m_recordingFile, 0, QLatin1Char('_'));
}

void RecorderControl::stopRecording(bool save)
{
    stopSequence(save);
}

void RecorderControl::stopSequence(bool save)
{
    if (!m_recorder || m_recorder->state() == ChannelRecorder::Idle || m_stopping)
        return;
    // Nothing starts a new recording while this one is being saved.
    m_recordFilter->setOpen(false);
    m_stopping = true;
    m_recorder->stopRecording();
    // The writer is joined: its last part and error reports are all queued.
    drainWriterReports();
    if (save)
        saveRecording();
    updateRecordingActive();
    m_stopping = false;
    m_recordFilter->setOpen(true);
    replayDeferredChanges();
}

// Queued, so they run after the handler that stopped, never inside it.
void RecorderControl::replayDeferredChanges()
{
    for (const ulvo::refptr<Property>& held : m_deferred) {
        QMetaObject::invokeMethod(
            this, [this, held]() { stateChanged(held.get()); }, Qt::QueuedConnection);
    }
    m_deferred.clear();
}

void RecorderControl::drainWriterReports()
{
    if (!m_reports->waiting())
        return;
    QStringList parts;
    std::vector<int> errors;
    m_reports->take(parts, errors);
    // Only parts of the recording in hand: a late one of an earlier recording
    // must not be renamed (or deleted) with this one.
    const QString stem = m_recordingFile.completeBaseName() + QStringLiteral(".part");
    for (const QString& part : std::as_const(parts)) {
        if (!m_recordingFile.filePath().isEmpty() && part.startsWith(stem))
            onRecordSplit(part);
        else
            qCWarning(lcRecorder) << "Ignored the part" << part << "of an earlier recording";
    }
    for (const int code : errors)
        onRecorderError(code);
}

void RecorderControl::pauseRecording()
{
    if (!m_recorder || m_recorder->state() != ChannelRecorder::Recording)
        return;
    m_recorder->pauseRecording();
    updateRecordingActive();
}

void RecorderControl::resumeRecording()
{
    if (!m_recorder || m_recorder->state() != ChannelRecorder::Prepared)
        return;
    m_recorder->resumeRecording();
    updateRecordingActive();
}

void RecorderControl::updateRecordingActive()
{
    setTwoState(m_active, m_recorder && m_recorder->state() != ChannelRecorder::Idle);
}

// --- Saving ---------------------------------------------------------------

void RecorderControl::ensureFileSuffix(QString& name)
{
    if (!name.endsWith(QLatin1String(kExtension), Qt::CaseSensitive))
        name += QLatin1String(kExtension);
}

bool RecorderControl::isBareFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString RecorderControl::moveFile(const QString& destination, const QString& source)
{
    if (destination == source)
        return {};
    const std::filesystem::path to = pathOf(destination);
    const std::filesystem::path from = pathOf(source);
    std::error_code error;
    // rename(2) replaces the destination in one step; it never goes missing.
    std::filesystem::rename(from, to, error);
    if (error == std::errc::cross_device_link) {
        // Another drive: a synced copy under a fresh name beside the target, then the same rename.
        error.clear();
        if (copyAndReplace(from, to, error)) {
            std::error_code ignored;
            std::filesystem::remove(from, ignored);
        }
    }
    if (!error)
        return {};
    qCWarning(lcRecorder) << "Cannot move" << source << "to" << destination << ":"
                          << QString::fromStdString(error.message());
    return QLatin1Char('"') + destination + QLatin1Char('"') + QLatin1String(kMoveError) + QLatin1Char('"') + source
        + QLatin1Char('"');
}

namespace
{

// Closes the descriptor it holds.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            (void)::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    [[nodiscard]] bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

bool copyBytes(int from, int to, std::error_code& error)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = lastError();
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                error = lastError();
                return false;
            }
            done += put;
        }
    }
}

} // namespace

bool RecorderControl::copyAndReplace(
    const std::filesystem::path& source, const std::filesystem::path& destination, std::error_code& error)
{
    const FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0) {
        error = lastError();
        return false;
    }
    // mkstemp makes the name ours alone (O_EXCL, 0600): nothing planted there is written through.
    std::string pattern
        = (destination.parent_path() / ("." + destination.filename().string() + ".saving-XXXXXX")).string();
    FileDescriptor to(::mkostemp(pattern.data(), O_CLOEXEC));
    if (to.get() < 0) {
        error = lastError();
        return false;
    }
    const std::filesystem::path temporary(pattern);
    bool ok = copyBytes(from.get(), to.get(), error);
    if (ok && ::fsync(to.get()) != 0) {
        error = lastError();
        ok = false;
    }
    if (!to.close() && ok) {
        error = lastError();
        ok = false;
    }
    if (ok)
        std::filesystem::rename(temporary, destination, error);
    if (!ok || error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    // The new name itself survives a crash once its folder is synced.
    const FileDescriptor folder(::open(destination.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        (void)::fsync(folder.get());
    return true;
}

void RecorderControl::saveRecording()
{
    m_savedPath.clear();
    if (m_recordingFile.filePath().isEmpty())
        return;
    const QDir sourceFolder = m_recordingFile.absoluteDir();
    const QString recording = m_recordingFile.absoluteFilePath();
    QString name = stringOf(m_fileName);
    // Without a usable name the recording stays as it is: it "replaces" itself.
    QFileInfo target = m_recordingFile;
    bool replaceTarget = true;
    if (embedded()) {
        if (!name.isEmpty() && deviceIsSet()) {
            if (isBareFileName(name)) {
                ensureFileSuffix(name);
                target = QFileInfo(sourceFolder.filePath(name));
                // Nobody confirmed replacing a file there: a taken name is numbered.
                replaceTarget = false;
            } else {
                qCWarning(lcRecorder) << "Refused the recording name" << name << "; it stays"
                                      << m_recordingFile.fileName();
                m_errorMessage = QLatin1Char('"') + name + QLatin1Char('"') + QLatin1String(kRefusedName)
                    + QLatin1Char('"') + recording + QLatin1Char('"');
            }
        }
    } else if (m_savePrompt) {
        const QString answer = m_savePrompt->askSavePath(QStringLiteral("Save Recording As..."),
            QDir(QDir::homePath()).filePath(name), QStringLiteral("WAVE (*.wav)"));
        if (answer.isEmpty()) {
            clearRecording(true);
            return;
        }
        const QFileInfo chosen(answer);
        QString chosenName = chosen.fileName();
        if (isBareFileName(chosenName)) {
            ensureFileSuffix(chosenName);
            // The dialog confirmed replacing the chosen file.
            target = QFileInfo(chosen.absoluteDir().filePath(chosenName));
        } else {
            qCWarning(lcRecorder) << "Refused the save path" << answer << "; the recording stays at" << recording;
            m_errorMessage = QLatin1Char('"') + answer + QLatin1Char('"') + QLatin1String(kRefusedName)
                + QLatin1Char('"') + recording + QLatin1Char('"');
        }
    }
    // Every new name is claimed before anything moves: a set that cannot be
    // named as a whole stays where it was recorded, and no file already there
    // is taken for one of its parts.
    SaveSet set;
    QString failed;
    if (const int error = claimSaveSet(target, replaceTarget, set, failed); error != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        qCWarning(lcRecorder) << "Cannot create" << failed << ":" << reason << "; the recording stays at" << recording;
        m_errorMessage = QLatin1Char('"') + failed + QLatin1Char('"') + QLatin1String(kClaimError) + reason
            + QLatin1String(kOriginalAt) + QLatin1Char('"') + recording + QLatin1Char('"');
        clearRecording(false);
        return;
    }
    const QString first = moveFile(set.first, recording);
    if (!first.isEmpty()) {
        // The parts stay beside their first part, all named in the message.
        m_errorMessage = first;
        clearRecording(false);
        return;
    }
    set.moved(set.first);
    m_savedPath = set.first;
    QStringList errors;
    for (int i = 0; i < m_partFiles.size(); ++i) {
        const QString& to = set.parts.at(i);
        if (to.isEmpty())
            continue;
        const QString error = moveFile(to, sourceFolder.filePath(m_partFiles.at(i)));
        if (error.isEmpty())
            set.moved(to);
        else
            errors << error;
    }
    if (!errors.isEmpty())
        m_errorMessage = errors.join(QLatin1Char('\n'));
    clearRecording(false);
}

void RecorderControl::clearRecording(bool deleteFiles)
{
    const QDir sourceFolder = m_recordingFile.absoluteDir();
    const bool hadRecording = !m_recordingFile.filePath().isEmpty();
    if (deleteFiles && hadRecording) {
        for (const QString& part : std::as_const(m_partFiles)) {
            if (isBareFileName(part))
                QFile::remove(sourceFolder.filePath(part));
        }
        QFile::remove(m_recordingFile.absoluteFilePath());
    }
    // Only our own folder, and only when nothing is left in it.
    if (hadRecording)
        (void)::rmdir(QFile::encodeName(sourceFolder.absolutePath()).constData());
    setString(m_recordTime, QString::fromLatin1(kZeroTimeString));
    ulvo::refptr<Translator> holder;
    if (auto* decimals = translatorAs<IntegerTranslator>(m_recordTimeDecimals.get(), holder)) {
        if (decimals->getUnnormalized() != 0)
            decimals->setUnnormalized(0);
    }
    setString(m_fileName, QString());
    m_recordingFile = QFileInfo();
    m_partFiles.clear();
    if (!embedded()) {
        m_destinationFolder.clear();
        m_spaceInfo = { 0, 0, 0 };
    }
}

// --- Time and space -------------------------------------------------------

QString RecorderControl::timeText(float seconds, int& tenths)
{
    const double s = std::isfinite(seconds) && seconds > 0.0f ? static_cast<double>(seconds) : 0.0;
    const auto whole = static_cast<std::uint64_t>(std::floor(s));
    tenths = std::min(9, static_cast<int>(std::floor((s - static_cast<double>(whole)) * 10.0)));
    const unsigned int hours = static_cast<std::uint8_t>(whole / 3600);
    const auto minutes = static_cast<unsigned int>((whole / 60) % 60);
    const auto secs = static_cast<unsigned int>(whole % 60);
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

void RecorderControl::updateRecordTime()
{
    if (!m_recorder)
        return;
    int tenths = 0;
    setString(m_recordTime, timeText(m_recorder->secondsRecorded(), tenths));
    ulvo::refptr<Translator> holder;
    if (auto* decimals = translatorAs<IntegerTranslator>(m_recordTimeDecimals.get(), holder)) {
        if (decimals->getUnnormalized() != tenths)
            decimals->setUnnormalized(tenths);
    }
}

void RecorderControl::checkDiskSpace()
{
    if (m_destinationFolder.empty())
        return;
    std::error_code error;
    const std::filesystem::space_info space = m_space(m_destinationFolder, error);
    if (error) {
        qCWarning(lcRecorder).noquote() << QString::fromStdString(error.category().name()) << "- Error ["
                                        << error.value() << "]:" << QString::fromStdString(error.message());
        return;
    }
    if (space.available == std::numeric_limits<std::uintmax_t>::max()) {
        qCWarning(lcRecorder) << "`_spaceInfo.available` cannot be determined.";
        return;
    }
    m_spaceInfo = space;
    if (space.available >= kWarningBytes) {
        setTwoState(m_warningDiskSpace, false);
        setTwoState(m_criticalDiskSpace, false);
    } else if (space.available >= kCriticalBytes) {
        setTwoState(m_warningDiskSpace, true);
        setTwoState(m_criticalDiskSpace, false);
    } else if (!m_recorder || m_recorder->state() == ChannelRecorder::Idle) {
        m_errorMessage = QString::fromLatin1(kNoSpaceError);
    } else if (!twoState(m_criticalDiskSpace)) {
        stopForLowSpace();
    }
}

void RecorderControl::stopForLowSpace()
{
    setTwoState(m_criticalDiskSpace, true);
    // Saved as a user's stop would be, and the message says where it is.
    const QString written = m_recordingFile.absoluteFilePath();
    m_errorMessage.clear();
    stopSequence(true);
    if (m_errorMessage.isEmpty()) {
        const QString where = m_savedPath.isEmpty() ? written : m_savedPath;
        if (QFileInfo::exists(where))
            m_errorMessage = QString::fromLatin1(kSavedAsLowSpace) + QLatin1Char('"') + where + QStringLiteral("\".");
    }
    updateRecordingActive();
    emit recordingFailed();
}

QString RecorderControl::consumeErrorMessage()
{
    QString message;
    message.swap(m_errorMessage);
    return message;
}

// --- Writer reports and quitting --------------------------------------------

void RecorderControl::onRecordSplit(const QString& fileName)
{
    m_partFiles.append(fileName);
}

void RecorderControl::onRecorderError(int code)
{
    if (code == ChannelRecorder::kOverflow)
        m_errorMessage = QString::fromLatin1(kSlowError);
    else if (code == ChannelRecorder::kWriteFailed)
        m_errorMessage = QString::fromLatin1(kWriteError);
    // A stop in progress saves what was written; the message goes with it.
    if (m_stopping)
        return;
    // Only a recording of ours is stopped; the files written so far stay.
    if (!m_recordingFile.filePath().isEmpty())
        stopSequence(false);
    clearRecording(false);
    emit recordingFailed();
}

void RecorderControl::onAboutToQuit()
{
    if (!m_recordingFile.filePath().isEmpty())
        stopSequence(true);
}

// --- Devices (embedded) -----------------------------------------------------

bool RecorderControl::deviceIsSet()
{
    ulvo::refptr<Translator> holder;
    const auto* devices = translatorAs<StringListTranslator>(m_devices.get(), holder);
    return devices && devices->currentIdx() != 0;
}

int RecorderControl::availableDevicesCount() const
{
    ulvo::refptr<Translator> holder;
    const auto* devices = translatorAs<StringListTranslator>(m_devices.get(), holder);
    return devices ? devices->numStrings() - 1 : 0;
}

void RecorderControl::devicesChanged()
{
    ulvo::refptr<Translator> holder;
    auto* devices = translatorAs<StringListTranslator>(m_devices.get(), holder);
    if (devices && devices->currentIdx() != 0) {
        m_destinationFolder = pathOf(devices->string());
        emit recordingDevicesChanged();
        return;
    }
    if (m_recorder && m_recorder->state() == ChannelRecorder::Prepared) {
        m_errorMessage = QString::fromLatin1(kWriteError);
        stopSequence(false);
        clearRecording(false);
        emit recordingFailed();
        return;
    }
    emit recordingDevicesChanged();
}

bool RecorderControl::trySelectUniqueDevice()
{
    if (availableDevicesCount() != 1)
        return false;
    if (deviceIsSet()) {
        checkDiskSpace();
        return true;
    }
    ulvo::refptr<Translator> holder;
    if (auto* devices = translatorAs<StringListTranslator>(m_devices.get(), holder))
        devices->setCurrentIdx(1);
    return true;
}

void RecorderControl::deselectDevice()
{
    if (!deviceIsSet())
        return;
    ulvo::refptr<Translator> holder;
    if (auto* devices = translatorAs<StringListTranslator>(m_devices.get(), holder))
        devices->setCurrentIdx(0);
    m_destinationFolder.clear();
    m_spaceInfo = { 0, 0, 0 };
}
