#include "library/librarycontrol/collectionspropertyfilter.h"

#include "library/librarycontrol/librariancontroller.h"

#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

CollectionsPropertyFilter::CollectionsPropertyFilter(const ulvo::refptr<Property>& switchProperty)
    : m_switch(switchProperty)
{
}

CollectionsPropertyFilter::~CollectionsPropertyFilter() = default;

bool CollectionsPropertyFilter::checkStateOperation(StateChannel::MessageType type, const State& state)
{
    if (type != StateChannel::Replace || !m_switch)
        return true;
    const ulvo::refptr<Translator> switchTranslator = m_switch->translator();
    const auto* twoState = qobject_cast<TwoStateTranslator*>(switchTranslator.get());
    if (!twoState || !twoState->state())
        return true;
    const ulvo::refptr<Property> filtered = property();
    if (!filtered || !qobject_cast<StringListTranslator*>(filtered->translator().get()))
        return true;
    const int index = StringListTranslatorUtils::currentIndexFromState(state);
    // The entry of the property's own list, not of a list the change may carry.
    const State current = filtered->state();
    const char* text = nullptr;
    int length = 0;
    if (index < 0 || !StringListTranslatorUtils::entryBytes(current, index, text, length))
        return true;
    const QString entry = QString::fromUtf8(text, length);
    return entry == LibrarianController::kCollectionNameCrates
        || entry == LibrarianController::kCollectionNamePlaylists;
}
