#include "skinstate.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QtDebug>

SkinState::SkinState(StateMap* map, VantorScriptRoot* root, QObject* parent)
    : QObject(parent)
    , m_map(map)
    , m_root(root)
{
}

QObjProperty* SkinState::make(const QString& path, const State& initial)
{
    if (!path.startsWith(QLatin1Char('/'))) {
        qWarning() << "SkinState: a path starts with '/':" << path;
        return nullptr;
    }
    if (!m_map->registerProperty(path.toStdString(), initial, true))
        return nullptr;
    return m_root->getProperty(path);
}

QObjProperty* SkinState::twoState(const QString& path, bool on)
{
    return make(path, TwoStateTranslator::createInitialState(on, false, "Off", "On", false));
}

QObjProperty* SkinState::trigger(const QString& path)
{
    return make(path, ActionTriggerTranslator::createInitialState());
}

QObjProperty* SkinState::integer(const QString& path, int value, int minimum, int maximum)
{
    return make(path, IntegerTranslator::createInitialState(value, minimum, maximum));
}

QObjProperty* SkinState::normalized(const QString& path, double value)
{
    return make(
        path, NormalizedFloatTranslator::createInitialState(static_cast<float>(value), 0.5f, 0.0f, 1.0f, 0.0f, "", 0));
}

QObjProperty* SkinState::stringList(const QString& path, const QStringList& entries, int index)
{
    return make(path, StringListTranslator::createInitialState(index, 0, entries, 0, false));
}

QObjProperty* SkinState::text(const QString& path, const QString& value)
{
    return make(path, StringTranslator::createInitialState(value.toStdString(), true));
}
