#include "effectrunner.h"

#include "engine/effects/fxfactory.h"

#include "soundengine/framework/qkstreaminfo.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <cmath>

namespace fxrender
{

struct EffectRunner::Parts {
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> slot;
    ulvo::refptr<VantorEffect> effect;
    qkStreamInfo info;
};

EffectRunner::EffectRunner(std::unique_ptr<Parts> parts)
    : m_parts(std::move(parts))
{
}

EffectRunner::~EffectRunner()
{
    if (m_parts && m_parts->effect)
        m_parts->effect->cleanForDestruction(true);
}

QStringList EffectRunner::effectNames()
{
    return FxFactory().registeredFxTypes();
}

std::unique_ptr<EffectRunner> EffectRunner::make(const QString& type)
{
    const ulvo::refptr<FxFactory> factory(new FxFactory);
    if (!factory->isDspRegistered(type))
        return nullptr;
    auto parts = std::make_unique<Parts>();
    parts->map = ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
    parts->map->captureIdleThreadId();
    parts->map->registerProperty(
        "/Configuration/NumberOfDecks", StringTranslator::createInitialState("1", false), true);
    parts->slot = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Slot1", parts->map.get(), false));
    parts->effect = factory->createFx(parts->slot.get(), "DSP", parts->map.get(), type);
    if (!parts->effect)
        return nullptr;
    return std::unique_ptr<EffectRunner>(new EffectRunner(std::move(parts)));
}

void EffectRunner::prepare(float sampleRate, std::size_t maxFrames)
{
    m_parts->info.setSampleRate(sampleRate);
    m_parts->info.setMaxFrames(static_cast<int>(maxFrames));
    m_parts->effect->prepare(m_parts->info);
    m_parts->effect->dsp(0)->reset(&m_parts->info);
    QString ignored;
    (void)setText("Active", "On", ignored);
    // The engine's idle tick reaches a placed effect before its first block.
    m_parts->effect->idle();
}

bool EffectRunner::set(const std::string& name, float value)
{
    QString error;
    return setText(QString::fromStdString(name), QString::number(static_cast<double>(value), 'g', 9), error);
}

bool EffectRunner::setText(const QString& name, const QString& text, QString& error)
{
    const ulvo::refptr<Property> property
        = m_parts->map->findProperty(m_parts->effect->absolutePropertyPath(name.toStdString()));
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (!translator) {
        error = "no such parameter";
        return false;
    }
    bool isNumber = false;
    const float number = text.toFloat(&isNumber);
    if (auto* list = qobject_cast<StringListTranslator*>(translator.get())) {
        if (list->getQStringList().contains(text)) {
            list->setString(text);
            return true;
        }
        if (isNumber && number >= 0.0f && number < static_cast<float>(list->getQStringList().size())
            && number == std::floor(number)) {
            list->setCurrentIdx(static_cast<int>(number));
            return true;
        }
        error = "one of: " + list->getQStringList().join(", ");
        return false;
    }
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get())) {
        if (text == "On" || text == "1" || text == "Off" || text == "0") {
            twoState->toggle(text == "On" || text == "1");
            return true;
        }
        error = "On or Off";
        return false;
    }
    if (auto* value = qobject_cast<NormalizedFloatTranslator*>(translator.get())) {
        if (isNumber && number >= 0.0f && number <= 1.0f) {
            value->setValue(number);
            return true;
        }
        error = "a normalized value from 0 to 1";
        return false;
    }
    error = "a parameter this tool cannot set";
    return false;
}

void EffectRunner::setTempo(float bpm)
{
    m_parts->info.setTempo(bpm);
    // As the engine does on a tempo change (before the renderer starts here).
    m_parts->effect->dsp(0)->resync(0, static_cast<double>(bpm));
}

bool EffectRunner::setData(long id, const QByteArray& bytes)
{
    VantorEffectDsp* block = m_parts->effect->effectDsp(0);
    return block && block->algo()->setData(id, bytes.constData(), bytes.size());
}

void EffectRunner::process(float** in, float** out, std::size_t frames) noexcept
{
    m_parts->info.setCurrentBeat(m_beat0 + static_cast<double>(m_rendered) * m_parts->info.getBeatsPerFrame());
    long status = 0;
    m_parts->effect->dsp(0)->audio(2, in, 2, out, static_cast<unsigned int>(frames), status, 0);
    m_rendered += frames;
}

void EffectRunner::reset() noexcept
{
    m_parts->effect->dsp(0)->reset(&m_parts->info);
    m_rendered = 0;
}

void EffectRunner::idle()
{
    m_parts->effect->idle();
}

std::vector<std::string> EffectRunner::settings() const
{
    std::vector<std::string> names;
    for (const ulvo::refptr<Property>& property : m_parts->effect->listedProperties()) {
        const std::string path = property->path();
        names.push_back(path.substr(path.rfind('/') + 1));
    }
    return names;
}

bool parseData(const QString& text, long& id, QByteArray& bytes)
{
    const int eq = text.indexOf('=');
    if (eq <= 0)
        return false;
    const QString name = text.left(eq);
    const QString hex = text.mid(eq + 1);
    bool ok = false;
    id = name.toLong(&ok);
    if (!ok) {
        const QByteArray code = name.toLatin1();
        if (code.size() != 4 || name.toLatin1() != name.toUtf8())
            return false;
        id = 0;
        for (const char c : code)
            id = (id << 8) | static_cast<unsigned char>(c);
    }
    if (hex.size() % 2 != 0 || hex.size() > 2 * 4096)
        return false;
    for (const QChar c : hex) {
        if (!c.isDigit() && !(c.toUpper() >= 'A' && c.toUpper() <= 'F'))
            return false;
    }
    bytes = QByteArray::fromHex(hex.toLatin1());
    return true;
}

} // namespace fxrender
