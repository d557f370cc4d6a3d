#pragma once
// Ties two-state properties together so that switching one on switches every
// other member off, optionally only while a head property is on (cue buttons
// under a "cue exclusive" switch, effect banks).

#include "state/statemap.h"

#include "ulvo/refcounted.h"

#include <mutex>
#include <vector>

namespace TSUtils
{

class ExclusiveGroup : public Property::Observer, public ulvo::refcounted
{
public:
    // A filter on one member. It keeps only a weak reference to its group, so
    // members keep working (and the filter lets everything through) after the
    // group is gone.
    class ExclusiveGroupFilter : public Property::Filter
    {
    public:
        explicit ExclusiveGroupFilter(ExclusiveGroup* group);
        // Always true; a member switching on first switches the others off.
        bool checkStateOperation(StateChannel::MessageType type, const State& state) override;

    private:
        const ulvo::weakptr<ExclusiveGroup> m_group;
    };

    // `head` may be null: the group is then always active. A head or member
    // without a two-state translator counts as off.
    ExclusiveGroup(ulvo::refptr<Property> head, bool deferActivation);
    ~ExclusiveGroup() override;

    void registerProperty(ulvo::refptr<Property> property);
    // Not supported: throws std::runtime_error.
    void unRegisterProperty(ulvo::refptr<Property> property);
    void setDeferActivation(bool deferActivation);

    // Switches every member but `activated` off, unless the head is off.
    void stateActive(Property* activated);

    void stateChanged(Property* property) override;

private:
    std::vector<ulvo::refptr<Property>> membersSnapshot() const;

    const ulvo::refptr<Property> m_head;
    mutable std::mutex m_lock;
    bool m_deferActivation;
    std::vector<ulvo::refptr<Property>> m_members;
    std::vector<ulvo::refptr<ExclusiveGroupFilter>> m_filters;
};

} // namespace TSUtils
