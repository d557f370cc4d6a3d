#pragma once
// One saved loop: a name, in and out points (sample positions, -1.0 when
// unset) each with a flag that tells whether it is set, a colour (alpha, red,
// green, blue bytes) and a lock that lives only in memory. Owned by its
// LoopData. The region's own setters do not compare: every call emits; the
// comparing setters are LoopData's.

#include <QColor>
#include <QObject>

#include <array>
#include <string>
#include <vector>

class LoopRegion : public QObject
{
    Q_OBJECT

public:
    static constexpr double kInvalidLoopPoint = -1.0;

    LoopRegion();
    ~LoopRegion() override;

public slots:
    std::string name() const { return m_name; }
    double loopIn() const { return m_loopIn; }
    double loopOut() const { return m_loopOut; }
    bool loopInSet() const { return m_loopInSet; }
    bool loopOutSet() const { return m_loopOutSet; }
    bool isLocked() const { return m_locked; }
    bool isFilled() const { return m_loopInSet && m_loopOutSet; }
    QColor color() const;

    void setName(std::string newName);
    void setLoopIn(double loopInPosition);
    void setLoopOut(double loopOutPosition);
    void unsetLoopIn();
    void unsetLoopOut();
    void setFilled(bool filled);
    void setColor(QColor color);
    // False when already locked; otherwise locks and emits isLockedChanged.
    bool lock();
    void unlock();

    // The region's part of the loop blob: name length byte, at most 255 name
    // bytes, in and out points (little-endian doubles), the two flags and the
    // four colour bytes.
    std::vector<unsigned char> serialize() const;
    // Reads the region's part at `cursor` and moves `cursor` past it. Reads
    // nothing past `end`: returns false, with the region and `cursor`
    // unchanged, when the part does not fit.
    bool deserialize(const unsigned char*& cursor, const unsigned char* end);

signals:
    void nameChanged();
    void inPositionChanged();
    void outPositionChanged();
    void isFilledChanged();
    void colorChanged();
    void isLockedChanged();

private:
    friend class LoopData;
    std::size_t serializedSize() const;
    // Writes the region's part at `target`; returns the end of what it wrote.
    unsigned char* writeTo(unsigned char* target) const;

    std::string m_name;
    double m_loopIn = kInvalidLoopPoint;
    double m_loopOut = kInvalidLoopPoint;
    bool m_loopInSet = false;
    bool m_loopOutSet = false;
    bool m_locked = false;
    std::array<unsigned char, 4> m_color { { 0, 0, 0, 0 } };
};
