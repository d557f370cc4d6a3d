#include "state/statelogging.h"

Q_LOGGING_CATEGORY(log_ulvo_statemap, "ulvo.statemap", QtWarningMsg)
Q_LOGGING_CATEGORY(log_ulvo_statemap_channel, "ulvo.statemap.channel", QtWarningMsg)
Q_LOGGING_CATEGORY(log_ulvo_statemap_networkadapter, "ulvo.statemap.networkadapter", QtWarningMsg)
Q_LOGGING_CATEGORY(log_ulvo_statemap_translator, "ulvo.statemap.translator", QtWarningMsg)
Q_LOGGING_CATEGORY(log_ulvo_statemap_threadawareproperty, "ulvo.statemap.threadawareproperty", QtWarningMsg)

namespace ulvo
{

void announceStateLoggingCategories()
{
    using Accessor = const QLoggingCategory& (*)();
    static const Accessor accessors[] = {
        &log_ulvo_statemap,
        &log_ulvo_statemap_channel,
        &log_ulvo_statemap_networkadapter,
        &log_ulvo_statemap_translator,
        &log_ulvo_statemap_threadawareproperty,
    };
    for (Accessor accessor : accessors) {
        const QLoggingCategory& category = accessor();
        if (category.isDebugEnabled())
            qCDebug(accessor) << "init" << category.categoryName();
    }
}

namespace
{
const bool s_stateCategoriesAnnounced = (announceStateLoggingCategories(), true);
} // namespace

} // namespace ulvo
