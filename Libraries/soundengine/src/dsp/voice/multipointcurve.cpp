#include "soundengine/dsp/voice/multipointcurve.h"

#include "soundengine/framework/zqutils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MultiPointCurve::BlockRead::BlockRead(const MultiPointCurve& curve) noexcept
    : m_curve(curve)
{
    if (m_curve.m_readDepth++ == 0)
        m_curve.m_readerEpoch.store(m_curve.m_epoch.load(std::memory_order_seq_cst), std::memory_order_seq_cst);
}

MultiPointCurve::BlockRead::~BlockRead()
{
    if (--m_curve.m_readDepth == 0)
        m_curve.m_readerEpoch.store(0, std::memory_order_release);
}

MultiPointCurve::MultiPointCurve()
{
    reset(0.5f);
}

MultiPointCurve::~MultiPointCurve()
{
    delete m_points.load(std::memory_order_relaxed);
    for (const Retired& retired : m_retired)
        delete retired.points;
}

void MultiPointCurve::reset(float value)
{
    m_defaultValue = value;
    replace({ { 1, value } });
}

bool MultiPointCurve::setData(const void* data, long length)
{
    if (!data || length == 0) {
        replace({ { 1, m_defaultValue } });
        return true;
    }
    const long n = length / 8;
    if (length < 0 || n * 8 != length || n < 1 || n > kMaxPoints)
        return false;
    std::vector<Record> records(static_cast<std::size_t>(n));
    std::memcpy(records.data(), data, static_cast<std::size_t>(length));
    if (records[0].position != n) {
        ByteSwap::swapVector32(reinterpret_cast<float*>(records.data()), static_cast<int>(2 * n));
        if (records[0].position != n)
            return false;
    }
    // A value that is no number would reach the owner's rates and gains; one
    // near the float range would overflow the slope between two points.
    constexpr float kLargestValue = 1e30f;
    for (Record& record : records)
        record.value
            = std::isfinite(record.value) ? std::clamp(record.value, -kLargestValue, kLargestValue) : m_defaultValue;
    replace(std::move(records));
    return true;
}

void MultiPointCurve::replace(std::vector<Record> records)
{
    auto* fresh = new PointArray { ++m_generation, std::move(records) };
    PointArray* old = m_points.exchange(fresh, std::memory_order_seq_cst);
    const std::uint64_t epoch = m_epoch.fetch_add(1, std::memory_order_seq_cst);
    if (old)
        m_retired.push_back({ old, epoch });
    collectRetired();
}

void MultiPointCurve::collectRetired()
{
    // A reader whose block began after a retirement loaded the newer array;
    // without a block it holds none.
    const std::uint64_t reader = m_readerEpoch.load(std::memory_order_seq_cst);
    auto kept = m_retired.begin();
    for (auto it = m_retired.begin(); it != m_retired.end(); ++it) {
        if (reader == 0 || reader > it->epoch)
            delete it->points;
        else
            *kept++ = *it;
    }
    m_retired.erase(kept, m_retired.end());
}

int MultiPointCurve::retiredCount() const
{
    return static_cast<int>(m_retired.size());
}

const void* MultiPointCurve::getData(long& length) const
{
    const std::vector<Record>& records = m_points.load(std::memory_order_acquire)->records;
    length = static_cast<long>(records.size()) * 8;
    return records.data();
}

void MultiPointCurveReader::init(const MultiPointCurve* attached)
{
    curve = attached;
    index = 0;
    slope = 0.0f;
    if (!curve)
        return;
    const MultiPointCurve::PointArray& array = curve->current();
    m_seen = array.generation;
    const MultiPointCurve::Record* p = array.records.data();
    if (p[0].position >= 2 && p[1].position != 0)
        slope = (p[1].value - p[0].value) / static_cast<float>(p[1].position);
}

float MultiPointCurveReader::valueAt(double position)
{
    if (!curve)
        return 0.0f;
    const MultiPointCurve::PointArray& array = curve->current();
    const MultiPointCurve::Record* p = array.records.data();
    const int n = static_cast<int>(array.records.size());
    const int last = n - 1;
    const bool moved = array.generation != m_seen;
    m_seen = array.generation;
    if (index >= n || index < 0) {
        index = last;
        slope = 0.0f;
    }
    // Position of record i: 0 for the first (its word is the count).
    const auto at = [p](int i) { return i == 0 ? 0.0 : static_cast<double>(p[i].position); };
    int i = index;
    double x = position;
    if (x >= at(i)) {
        while (i < last && x > at(i + 1))
            ++i;
    } else {
        if (x < 0.0)
            x = 0.0;
        while (i > 0 && at(i) > x)
            --i;
    }
    if (i != index || moved) {
        index = i;
        slope = 0.0f;
        if (i < last && at(i + 1) > at(i))
            slope = (p[i + 1].value - p[i].value) / static_cast<float>(at(i + 1) - at(i));
    }
    return p[i].value + slope * (static_cast<float>(x) - static_cast<float>(at(i)));
}
