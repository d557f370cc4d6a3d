#pragma once
// A deck effect rendered offline as the mixer would: the effect node on a
// state map of its own with one deck, its block reset to the stream, the
// stream's beat advanced from block to block. Parameters are set through the
// effect's properties by the names it registers them under.

#include "playback/djfx/blockrunner.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace fxrender
{

class EffectRunner : public djfx::BlockRunner
{
public:
    ~EffectRunner() override;

    // An effect by its type name (the effect factory's names); null for another name.
    static std::unique_ptr<EffectRunner> make(const QString& type);
    // The effect factory's type names in listing order.
    static QStringList effectNames();

    void prepare(float sampleRate, std::size_t maxFrames) override;
    // A property by name with a number: the normalized value 0..1 of a
    // float, 0 or 1 of a switch, the entry index of a list.
    [[nodiscard]] bool set(const std::string& name, float value) override;
    // A property by name with a text: a list entry, "On"/"Off", or a number as for set().
    [[nodiscard]] bool setText(const QString& name, const QString& text, QString& error);
    void setTempo(float bpm) override;
    void setBeat0(double beat) { m_beat0 = beat; }
    // Data by id to the effect's algorithm; whether it was taken.
    bool setData(long id, const QByteArray& bytes);
    void process(float** in, float** out, std::size_t frames) noexcept override;
    void reset() noexcept override;
    void idle() override;
    std::vector<std::string> settings() const override;

private:
    struct Parts;
    explicit EffectRunner(std::unique_ptr<Parts> parts);

    std::unique_ptr<Parts> m_parts;
    double m_beat0 = 0.0;
    std::size_t m_rendered = 0;
};

// A data argument "ID=HEX": a decimal id or a four-character code, then the
// payload as hex digits (possibly empty). False when it cannot be read.
bool parseData(const QString& text, long& id, QByteArray& bytes);

} // namespace fxrender
