#include "trackdata/metadata/taglibdebuglistener.h"

#include "trackdata/metadata/metadatareader.h"

#include <taglib/tdebuglistener.h>

namespace
{

// The category of the read or write running on this thread, if any.
thread_local const QLoggingCategory* t_category = nullptr;

} // namespace

TagLibDebugListener::TagLibDebugListener()
{
    TagLib::setDebugListener(this);
}

TagLibDebugListener::~TagLibDebugListener()
{
    TagLib::setDebugListener(nullptr);
}

TagLibDebugListener& TagLibDebugListener::instance()
{
    static TagLibDebugListener listener;
    return listener;
}

void TagLibDebugListener::printMessage(const TagLib::String& message)
{
    const QLoggingCategory* category = t_category;
    if (category && category->isDebugEnabled())
        QMessageLogger(nullptr, 0, nullptr, category->categoryName()).debug().noquote()
            << MetaDataReader::tagStringToQString(message).trimmed();
}

TagLibDebugListener::Scope::Scope(const QLoggingCategory& category)
    : m_previous(t_category)
{
    instance();
    t_category = &category;
}

TagLibDebugListener::Scope::~Scope()
{
    t_category = m_previous;
}
