#pragma once
// The MIDI thread of one device: its own QML engine with the device's two
// mapping documents live on it (the device document published to the
// assignments as the context properties "device" and "devicePath"), a
// recursive document lock that guards both parsed trees, and the queued
// component updates that the control tree hands over.
//
// Updates name their component by id: when they run (on this thread, under
// the lock) the id is looked up among the document's root and the root's
// direct children, so a component that moved or went away in between is
// never touched through a stale address. After each update the thread
// reports that the document changed (assignmentObjectChanged,
// deviceObjectChanged), also when nothing was re-created.

#include "assignments/qmlobject.h"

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

// Running totals that the device's MIDI side and its thread keep.
struct MidiCounters {
    std::atomic<int> sent { 0 };
    std::atomic<int> received { 0 };
    // Calls queued on the thread and not yet run.
    std::atomic<int> queued { 0 };
};

class Thread : public QThread
{
    Q_OBJECT
public:
    // `devicePath`: the state path of the device's node ("devicePath" in QML).
    Thread(QString devicePath, QStringList presetFolders, QString userFolder,
        std::shared_ptr<MidiCounters> counters = std::make_shared<MidiCounters>());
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
    // Queued: finds "<name>_Device.qml" and "<name>_Assignments.qml" (the
    // user folder first, then the preset folders) and loads both.
    void loadQml(const QString& deviceName, bool create);
    // Queued: loads the two documents from these URLs (an empty URL keeps
    // that document empty).
    void loadQmlFrom(QUrl device, QUrl assignments, bool create);
    // Under the lock: both documents to these files (an empty URL: the
    // file it was loaded from). False when a write failed.
    [[nodiscard]] bool saveQml(QUrl device = {}, QUrl assignments = {});
    QUrl assignmentsUrl() const;
    QUrl deviceUrl() const;

    // Runs `work` on the thread (queued).
    void post(std::function<void()> work);
    // Waits until every call queued before it has run; false on timeout.
    bool waitForQueued(int timeoutMs = 10000);

    float queueStatus() const { return static_cast<float>(m_counters->queued.load()) / 1000.0f; }
    int numberOfSendMessages() const { return m_counters->sent.load(); }
    int numberOfReceivedMessages() const { return m_counters->received.load(); }

signals:
    void assignmentObjectChanged();
    void deviceObjectChanged();

protected:
    void run() override;

private:
    void publishDevice();
    void loadNow(QUrl device, QUrl assignments, bool create);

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
    std::mutex m_readyMutex;
    std::condition_variable m_readyCondition;
    bool m_ready = false;
};

} // namespace Midi
} // namespace ulvoAssignments
