#include "state/translators/exclusivegroup.h"

#include "state/translators/twostatetranslator.h"

#include <stdexcept>

namespace TSUtils
{

namespace
{

// The property's value when it has a two-state translator; off otherwise.
bool isOn(Property* property)
{
    if (!property)
        return false;
    const ulvo::refptr<Translator> translator = property->translator();
    const auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get());
    return twoState && twoState->state();
}

void switchOff(Property* property)
{
    const ulvo::refptr<Translator> translator = property->translator();
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get()))
        twoState->toggle(false);
}

// True when `state` would switch a member on.
bool switchesOn(const State& state)
{
    std::uint8_t on = 0;
    if (TwoStateTranslator::isTwoStateType(state.type()))
        return state.read(TwoStateData::kValueOffset, on) && on != 0;
    if (state.type() == TwoStateTranslator::kModifyValue)
        return state.read(5, on) && on != 0;
    return false;
}

} // namespace

ExclusiveGroup::ExclusiveGroupFilter::ExclusiveGroupFilter(ExclusiveGroup* group)
    : m_group(group)
{
}

bool ExclusiveGroup::ExclusiveGroupFilter::checkStateOperation(StateChannel::MessageType, const State& state)
{
    if (!switchesOn(state))
        return true;
    const ulvo::refptr<ExclusiveGroup> group = m_group.lock();
    const ulvo::refptr<Property> member = property();
    if (group && member)
        group->stateActive(member.get());
    return true;
}

ExclusiveGroup::ExclusiveGroup(ulvo::refptr<Property> head, bool deferActivation)
    : m_head(std::move(head))
    , m_deferActivation(deferActivation)
{
    if (m_head)
        m_head->addObserver(this);
}

// The observer base removes the group from the head.
ExclusiveGroup::~ExclusiveGroup() = default;

void ExclusiveGroup::registerProperty(ulvo::refptr<Property> property)
{
    if (!property)
        return;
    ulvo::refptr<ExclusiveGroupFilter> filter(new ExclusiveGroupFilter(this));
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_members.push_back(property);
        m_filters.push_back(filter);
    }
    property->addFilter(filter.get());
}

void ExclusiveGroup::unRegisterProperty(ulvo::refptr<Property>)
{
    throw std::runtime_error("The method or operation is not implemented.");
}

void ExclusiveGroup::setDeferActivation(bool deferActivation)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_deferActivation = deferActivation;
}

std::vector<ulvo::refptr<Property>> ExclusiveGroup::membersSnapshot() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_members;
}

void ExclusiveGroup::stateActive(Property* activated)
{
    if (m_head && !isOn(m_head.get()))
        return;
    for (const ulvo::refptr<Property>& member : membersSnapshot()) {
        if (member.get() != activated && isOn(member.get()))
            switchOff(member.get());
    }
}

void ExclusiveGroup::stateChanged(Property* property)
{
    if (!m_head || property != m_head.get())
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_deferActivation)
            return;
    }
    if (!isOn(m_head.get()))
        return;
    for (const ulvo::refptr<Property>& member : membersSnapshot()) {
        if (isOn(member.get()))
            switchOff(member.get());
    }
}

} // namespace TSUtils
