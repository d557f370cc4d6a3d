#pragma once
// The MIDI thread "Midi Thread (<device>)" of one device: its own QML
// engine with the device's two mapping documents live on it, a recursive
// document lock that guards both parsed trees, the queued component updates
// that the control tree hands over, and the bounded queue of incoming
// messages: each goes to the device document's root (note, cc, pitchBend,
// sysEx; true = consumed), else to the assignments document's root.
//
// The engine's context: "deviceName", "devicePath", "deviceInquiryResponse",
// "_deviceSoftId_" (one process-wide count per loaded device document),
// "device" (the device document's root), "Vantor" and "Midi". The device
// document loads first, so the assignments find all of them in place.
//
// Updates name their component by id: when they run (on this thread, under
// the lock) the id is looked up among the document's root and the root's
// direct children, so a component that moved or went away in between is
// never touched through a stale address. After each update the thread
// reports that the document changed (assignmentObjectChanged,
// deviceObjectChanged), also when nothing was re-created.
//
// Once its loop has ended the thread delivers what is still posted to it
// (the engine's notifications of changes made on other threads among it)
// before its documents and engine go.

#include "assignments/deviceitem.h"
#include "assignments/qmlobject.h"
#include "assignments/scriptobjects.h"

#include "devices/ulvoidentifieddevice.h"
#include "devices/ulvomidimessage.h"

#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QQmlEngine;

namespace ulvoAssignments
{
namespace Midi
{

class MidiLearnControl;

// Running totals that the device's MIDI side and its thread keep.
struct MidiCounters {
    std::atomic<int> sent { 0 };
    std::atomic<int> received { 0 };
    // Calls queued on the thread and not yet run.
    std::atomic<int> queued { 0 };
    // Incoming messages waiting for the thread, and those dropped because
    // kMaxPendingMessages were already waiting.
    std::atomic<int> pending { 0 };
    std::atomic<int> dropped { 0 };
};

inline constexpr int kMaxPendingMessages = 1001;

// What the thread publishes of its device and where it finds its documents.
struct DeviceContext {
    ulvo::refptr<ulvoIdentifiedDevice> device;
    QString deviceName;
    StateMap* map = nullptr;
    // The device adapter (the device root's "adapter" property).
    QObject* adapter = nullptr;
    // The client's quit switch the scripts quit through (ScriptRoot).
    ulvo::refptr<Property> quit;
    // Folders the thread's QML engine imports from, besides the mappings' module.
    QStringList importPaths;
};

class Thread : public QThread
{
    Q_OBJECT
public:
    // `devicePath`: the state path of the device's node ("devicePath" in QML).
    Thread(QString devicePath, QStringList presetFolders, QString userFolder,
        std::shared_ptr<MidiCounters> counters = std::make_shared<MidiCounters>(), DeviceContext context = {});
    ~Thread() override;

    // Starts the thread and returns once its engine and documents exist.
    void startAndWait();
    // Ends the thread, waiting up to `timeoutMs`; false when it did not end.
    bool stop(int timeoutMs = 10000);

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    std::recursive_mutex& mutex() { return m_mutex; }

    // Null before the thread runs; read under the lock.
    Qml::Object* assignmentObject() const { return m_assignments.get(); }
    Qml::Object* deviceObject() const { return m_device.get(); }
    // The root's live object of the assignments document (thread side).
    QObject* assignmentItem() const { return m_assignmentItem.data(); }

    // Queued: re-creates the component's live objects (root or a direct
    // child of the root), then reports the change.
    void updateAssignmentComponent(const Serializer::Component& component);
    // Queued: the device document's component; the assignments are made
    // live again on top of it.
    void updateDeviceComponent(const Serializer::Component& component);
    // Queued: loads "<prefix>_Device.qml" and "<prefix>_Assignments.qml",
    // each the newest copy of the user folder (when `useUserFolder`) and
    // the preset folders, else the default resource. `prefix`: the device's
    // name prefix.
    void loadQml(const QString& prefix, bool useUserFolder);
    // The same on the calling thread when that is this thread (a script
    // asked for it), else queued; true when both documents loaded.
    bool loadQmlNow(const QString& prefix, bool useUserFolder);
    // Queued: loads the two documents from these URLs (an empty URL keeps
    // that document empty).
    void loadQmlFrom(QUrl device, QUrl assignments, bool create);
    // The same, waiting for the result; run directly when called on this
    // thread (a script's request would otherwise wait for itself).
    bool loadQmlFromNow(QUrl device, QUrl assignments);
    // Under the lock: both documents to these files (an empty URL: the
    // file it was loaded from). False when a write failed.
    [[nodiscard]] bool saveQml(QUrl device = {}, QUrl assignments = {});
    // Queued: the documents to basePath + "_Device.qml", then basePath +
    // "_Assignments.qml"; only a document that parsed, and only when it
    // changed since it was loaded or came from elsewhere (a user copy left
    // as it was keeps its comments and layout).
    void saveToUserFolder(const QString& basePath);

    // On the MIDI input thread: queues one message for the documents; with
    // kMaxPendingMessages waiting it is dropped and counted. Never blocks.
    void midi(const ulvoMidiMessage& message);
    // Queued: sends through the script-side MIDI device.
    void sendMidiMessage(const ulvoMidiMessage& message);
    QUrl assignmentsUrl() const;
    QUrl deviceUrl() const;

    // Runs `work` on the thread (queued).
    void post(std::function<void()> work);
    // Waits until every call queued before it has run; false on timeout.
    bool waitForQueued(int timeoutMs = 10000);

    float queueStatus() const
    {
        return static_cast<float>(m_counters->pending.load(std::memory_order_relaxed)) / 1000.0f;
    }
    int numberOfSendMessages() const { return m_counters->sent.load(std::memory_order_relaxed); }
    int numberOfReceivedMessages() const { return m_counters->received.load(std::memory_order_relaxed); }
    int numberOfDroppedMessages() const { return m_counters->dropped.load(std::memory_order_relaxed); }

signals:
    void assignmentObjectChanged();
    void deviceObjectChanged();
    void deviceInfoChanged(QString deviceInfo);

protected:
    void run() override;

private:
    void publishDevice();
    bool loadNow(QUrl device, QUrl assignments, bool create);
    // With the mutex: the assignment document's root object, which becomes
    // the assignment item when it is a MidiAssignmentItem (else none).
    QObject* takeAssignmentRoot();
    void handleMessage(const ulvoMidiMessage& message);
    void makeDeviceItem();
    void saveDocument(Qml::Object* document, const std::string& loadedText, const QUrl& source, const QUrl& target);

    const QString m_devicePath;
    const QStringList m_presetFolders;
    const QString m_userFolder;
    const std::shared_ptr<MidiCounters> m_counters;
    mutable std::recursive_mutex m_mutex;
    QSharedPointer<QQmlEngine> m_engine;
    std::unique_ptr<Qml::Object> m_assignments;
    std::unique_ptr<Qml::Object> m_device;
    QPointer<QObject> m_assignmentItem;
    QObject* m_receiver = nullptr;
    QUrl m_assignmentsUrl;
    QUrl m_deviceUrl;
    const DeviceContext m_context;
    // Set on the thread in run, read by the input thread.
    std::atomic<QObject*> m_messageReceiver { nullptr };
    std::unique_ptr<ScriptRoot> m_scriptRoot;
    std::unique_ptr<QmlMidiDevice> m_midiDevice;
    std::unique_ptr<DeviceItem> m_deviceItem;
    // The adapter's learn control; its learner lives on this thread while it runs.
    ulvo::refptr<MidiLearnControl> m_learnControl;
    QPointer<QObject> m_deviceRoot;
    // Each document's written text when it was loaded (empty: it did not
    // parse), to tell an edited document from one left as it was.
    std::string m_loadedDeviceText;
    std::string m_loadedAssignmentsText;
    std::mutex m_readyMutex;
    std::condition_variable m_readyCondition;
    bool m_ready = false;
};

} // namespace Midi
} // namespace ulvoAssignments
