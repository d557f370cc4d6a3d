#pragma once
// Counts the state messages a map sends per property path: messages and bytes
// of each kind in the current interval, a history of closed intervals and a
// smoothed rate. Recording happens on one thread (the map's idle thread).

#include "state/state.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <boost/circular_buffer.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class PropertyPipeMeter : public QObject
{
    Q_OBJECT
public:
    enum Kind { ModifyKind = 0, ReplaceKind = 1, InfoKind = 2 };

    // The eight history series of a path, in this order.
    enum Series {
        AllMessages = 0,
        ModifyMessages,
        InfoMessages,
        ReplaceMessages,
        AllBytes,
        ModifyBytes,
        InfoBytes,
        ReplaceBytes,
        SeriesCount
    };

    struct PathRecord {
        explicit PathRecord(int historyLength);
        std::array<boost::circular_buffer<std::int32_t>, SeriesCount> history;
        std::int32_t modifyCount = 0;
        std::int32_t infoCount = 0;
        std::int32_t replaceCount = 0;
        std::int32_t modifyBytes = 0;
        std::int32_t infoBytes = 0;
        std::int32_t replaceBytes = 0;
        std::int32_t smoothedBytes = 0;
        std::int32_t smoothedMessages = 0;
    };

    static constexpr int kHistoryLength = 512;
    static constexpr int kDefaultIntervalMs = 1000;

    explicit PropertyPipeMeter(QObject* parent = nullptr);
    ~PropertyPipeMeter() override;

    virtual void stateReplace(const std::string& path, const State& state);
    virtual void stateModify(const std::string& path, const State& state);
    virtual void stateInfo(const std::string& path, const State& state);

    // kind: 1 replace, 0 modify, 2 info.
    void registerMessage(const std::string& path, const State& state, int kind);

    // Column 0 path, 1 smoothed bytes, 2 smoothed messages; a row out of range
    // gives an empty text, another column an invalid value.
    QVariant entry(int column, int row) const;
    int numEntries() const { return m_paths.size(); }

    void reset();
    bool recording() const { return m_recording; }
    void setRecording(bool recording);
    int timeMs() const { return m_intervalMs; }
    void setTimeMS(int intervalMs) { m_intervalMs = intervalMs; }

    // A copy of the record of `path` (null when the path was never seen).
    std::unique_ptr<PathRecord> record(const QString& path) const;

signals:
    void numEntriesChanged();
    void dataUpdated();

private:
    void closeInterval();

    std::map<QString, std::unique_ptr<PathRecord>> m_entries;
    QStringList m_paths;
    mutable QMutex m_lock;
    QElapsedTimer m_clock;
    bool m_recording = true;
    const int m_historyLength = kHistoryLength;
    int m_intervalMs = kDefaultIntervalMs;
};
