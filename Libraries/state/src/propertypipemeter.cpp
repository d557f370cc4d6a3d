#include "state/propertypipemeter.h"

PropertyPipeMeter::PathRecord::PathRecord(int historyLength)
{
    for (auto& series : history)
        series.assign(static_cast<size_t>(historyLength), 0);
}

PropertyPipeMeter::PropertyPipeMeter(QObject* parent)
    : QObject(parent)
{
    // The clock runs from the start, so intervals close even when nobody
    // switches recording on explicitly.
    m_clock.start();
}

PropertyPipeMeter::~PropertyPipeMeter()
{
    QMutexLocker guard(&m_lock);
    m_entries.clear();
    m_paths.clear();
}

void PropertyPipeMeter::stateReplace(const std::string& path, const State& state)
{
    registerMessage(path, state, ReplaceKind);
}

void PropertyPipeMeter::stateModify(const std::string& path, const State& state)
{
    registerMessage(path, state, ModifyKind);
}

void PropertyPipeMeter::stateInfo(const std::string& path, const State& state)
{
    registerMessage(path, state, InfoKind);
}

void PropertyPipeMeter::registerMessage(const std::string& path, const State& state, int kind)
{
    QMutexLocker guard(&m_lock);
    if (!m_recording)
        return;
    const QString key = QString::fromStdString(path);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        it = m_entries.emplace(key, std::make_unique<PathRecord>(m_historyLength)).first;
        m_paths.append(key);
        emit numEntriesChanged();
    }
    PathRecord& record = *it->second;
    switch (kind) {
    case ModifyKind:
        ++record.modifyCount;
        record.modifyBytes += state.size();
        break;
    case ReplaceKind:
        ++record.replaceCount;
        record.replaceBytes += state.size();
        break;
    case InfoKind:
        ++record.infoCount;
        record.infoBytes += state.size();
        break;
    default:
        break;
    }
    if (m_clock.isValid() && m_clock.elapsed() >= m_intervalMs) {
        closeInterval();
        m_clock.restart();
        emit dataUpdated();
    }
}

void PropertyPipeMeter::closeInterval()
{
    for (auto& entry : m_entries) {
        PathRecord& r = *entry.second;
        const std::int32_t messages = r.modifyCount + r.infoCount + r.replaceCount;
        const std::int32_t bytes = r.modifyBytes + r.infoBytes + r.replaceBytes;
        const std::int32_t values[SeriesCount] = { messages, r.modifyCount, r.infoCount, r.replaceCount, bytes,
            r.modifyBytes, r.infoBytes, r.replaceBytes };
        for (int i = 0; i < SeriesCount; ++i)
            r.history[static_cast<size_t>(i)].push_back(values[i]);
        r.smoothedMessages = static_cast<std::int32_t>(
            static_cast<float>(r.smoothedMessages) * 0.25f + static_cast<float>(messages) * 0.75f);
        r.smoothedBytes = static_cast<std::int32_t>(
            static_cast<float>(r.smoothedBytes) * 0.25f + static_cast<float>(bytes) * 0.75f);
        r.modifyCount = r.infoCount = r.replaceCount = 0;
        r.modifyBytes = r.infoBytes = r.replaceBytes = 0;
    }
}

QVariant PropertyPipeMeter::entry(int column, int row) const
{
    if (row < 0 || row >= m_paths.size())
        return QVariant(QString());
    const QString& path = m_paths.at(row);
    switch (column) {
    case 0:
        return path;
    case 1:
    case 2: {
        const auto it = m_entries.find(path);
        if (it == m_entries.end())
            return QVariant(0);
        return column == 1 ? it->second->smoothedBytes : it->second->smoothedMessages;
    }
    default:
        return QVariant();
    }
}

void PropertyPipeMeter::reset()
{
    QMutexLocker guard(&m_lock);
    m_entries.clear();
    m_paths.clear();
    emit numEntriesChanged();
    m_clock.restart();
}

void PropertyPipeMeter::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    if (recording)
        reset();
}

std::unique_ptr<PropertyPipeMeter::PathRecord> PropertyPipeMeter::record(const QString& path) const
{
    QMutexLocker guard(&m_lock);
    const auto it = m_entries.find(path);
    return it == m_entries.end() ? nullptr : std::make_unique<PathRecord>(*it->second);
}
