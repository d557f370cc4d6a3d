#include "engine/effects/vantoreffect.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// --- VantorEffectDsp ------------------------------------------------------------

VantorEffectDsp::VantorEffectDsp(std::unique_ptr<ZqEffect> algo)
    : m_algo(std::move(algo))
{
}

VantorEffectDsp::~VantorEffectDsp() = default;

void VantorEffectDsp::checkForValidDsp(qkDSP* dsp)
{
    if (!dsp)
        throw std::runtime_error(
            std::string("virtual void VantorEffectDsp::checkForValidDsp(qkDSP *)") + "Called without Dsp!!!");
}

void VantorEffectDsp::audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames,
    long& status, long offset) noexcept
{
    if (numIn < 2 || numOut < 2) {
        // The algorithms are stereo: a narrower chain passes through what it has.
        passThrough(numIn, in, numOut, out, frames, offset);
        return;
    }
    const qkStreamInfo* info = m_algo ? m_algo->streamInfo() : nullptr;
    if (!info || frames > static_cast<unsigned int>(std::max(0, info->getMaxFrames()))) {
        // Not prepared for this block: silence rather than stale samples.
        for (int c = 0; c < 2; ++c)
            std::memset(out[c] + offset, 0, sizeof(float) * frames);
        status |= ZqEffect::kOutputSilent;
        return;
    }
    if (m_resetPending.exchange(false, std::memory_order_acq_rel)) {
        m_algo->resetDezip();
        m_algo->resetState();
    }
    m_algo->render(in, out, static_cast<long>(frames), status, offset);
}

void VantorEffectDsp::passThrough(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long offset) noexcept
{
    for (unsigned int c = 0; c < numOut; ++c) {
        float* to = out[c] + offset;
        if (c < numIn && in && in[c])
            std::memmove(to, in[c] + offset, sizeof(float) * frames);
        else
            std::memset(to, 0, sizeof(float) * frames);
    }
}

void VantorEffectDsp::idle()
{
    if (m_algo)
        m_algo->idle();
}

void VantorEffectDsp::resync(long flags, double tempo)
{
    if (m_algo) {
        m_algo->takeTempo();
        m_algo->resync(flags, tempo);
    }
}

bool VantorEffectDsp::reset(qkStreamInfo* info)
{
    const bool done = ulvo::Dsp::reset(info);
    if (m_algo)
        m_algo->reset(info);
    return done;
}

void VantorEffectDsp::prepare(const qkStreamInfo& info)
{
    if (m_algo)
        m_algo->prepare(info.getSampleRate());
}

void VantorEffectDsp::onDeActivation()
{
    m_resetPending.store(true, std::memory_order_release);
}

// --- VantorEffect ---------------------------------------------------------------

VantorEffect::VantorEffect(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced)
    : RefcountedStateNode(parent, name.toStdString(), map, false)
    , ZqParamWrapper(this)
    , m_typeID(type)
    , m_synced(synced)
    , m_deckCount(static_cast<int>(std::min(Configuration::numberOfDecks(map), 64u)))
{
    m_active = registerProperty(
        "Active", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Observe | Listed);
}

VantorEffect::~VantorEffect()
{
    // The bridge lets go of the last algorithm before the blocks go.
    ZqParamWrapper::setDSP(nullptr);
    while (!m_dsps.empty())
        m_dsps.pop_back();
}

void VantorEffect::appendDsp(std::unique_ptr<ZqEffect> algo)
{
    qkDSP* raw = algo.get();
    ulvo::refptr<VantorEffectDsp> block(new VantorEffectDsp(std::move(algo)));
    block->checkForValidDsp(raw);
    m_dsps.push_back(std::move(block));
}

void VantorEffect::bridgeLastAlgo()
{
    ZqParamWrapper::setDSP(m_dsps.empty() ? nullptr : m_dsps.back()->algo());
}

ulvo::Dsp* VantorEffect::dsp(unsigned int index) const
{
    return effectDsp(index);
}

VantorEffectDsp* VantorEffect::effectDsp(unsigned int index) const
{
    return index < m_dsps.size() ? m_dsps[index].get() : nullptr;
}

void VantorEffect::idle()
{
    for (const auto& block : m_dsps)
        block->algo()->idle();
}

void VantorEffect::prepare(const qkStreamInfo& info)
{
    for (const auto& block : m_dsps)
        block->prepare(info);
}

void VantorEffect::_setParameter(int index, float value)
{
    for (const auto& block : m_dsps) {
        ZqEffect* algo = block->algo();
        if (!(algo->getParameter(index) == value))
            algo->setParameter(index, value);
    }
}

void VantorEffect::_setData(int id, const QString& data)
{
    qkDSP* object = ZqParamWrapper::dsp.load(std::memory_order_acquire);
    if (!object)
        return;
    const QByteArray bytes = data.toUtf8();
    (void)object->setData(id, bytes.constData(), bytes.size());
}

void VantorEffect::stateChanged(Property* property)
{
    if (property && property == m_active.get()) {
        const ulvo::refptr<Translator> translator = property->translator();
        const auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get());
        setActive(twoState && twoState->state());
        return;
    }
    ZqParamWrapper::stateChanged(property);
}

void VantorEffect::setActive(bool active)
{
    for (const auto& block : m_dsps)
        block->setActive(active);
}

bool VantorEffect::setupStandardParameterRouting(const std::string& control, const std::string& parameter)
{
    const ulvo::refptr<StateMap> map = stateMap();
    ulvo::INode* slot = parentNode();
    if (!map || !slot)
        return false;
    const ulvo::refptr<Property> property = map->findProperty(slot->path() + "/Parameters/" + control + "/ParameterID");
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    auto* text = qobject_cast<StringTranslator*>(translator.get());
    if (!text)
        return false;
    text->setString(parameter);
    return true;
}

void VantorEffect::setNormalizedRate(float rate)
{
    if (!m_synced || m_syncParameterIndex < 0)
        return;
    for (const auto& block : m_dsps) {
        ZqEffect* algo = block->algo();
        if (!(algo->getParameter(m_syncParameterIndex) == rate))
            algo->setParameter(m_syncParameterIndex, rate);
    }
}
