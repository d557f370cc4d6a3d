#include "state/bindings/statemapqml.h"

#include "state/bindings/metatypes.h"
#include "state/bindings/qmlpropertyfilter.h"
#include "state/bindings/qmlpropertyobserver.h"
#include "state/bindings/qmlstatenodeitem.h"
#include "state/bindings/qmlstatepropertyitem.h"
#include "state/bindings/qobjproperty.h"
#include "state/bindings/stringlisttranslatorpropertymodel.h"

#include <QQmlPropertyMap>
#include <QtQml>

#include <mutex>

namespace ulvo
{

void registerStateMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<ulvo::refptr<Property>>("ulvo::refptr<Property>");
        qRegisterMetaType<Property*>("Property*");
        qRegisterMetaType<StateMap*>("StateMap*");
        qRegisterMetaType<QQmlPropertyMap*>("QQmlPropertyMap*");
        qRegisterMetaType<ulvo::refptr<Translator>>("ulvo::refptr<Translator>");
        qRegisterMetaType<ulvo::refptr<StateNode>>("ulvo::refptr<StateNode>");
    });
}

} // namespace ulvo

void stateMapPatchQml()
{
    ulvo::registerStateMetaTypes();
    const char* const uri = "StateMap";
    qmlRegisterUncreatableType<Translator>(uri, 1, 0, "Translator", QStringLiteral("Translators cannot be created"));
    // Property objects belong to the program, which keeps one per property;
    // QML names them as types but cannot make them.
    qmlRegisterUncreatableType<QObjProperty>(
        uri, 1, 0, "QObjProperty", QStringLiteral("QObjProperty objects are made by the program"));
    qmlRegisterUncreatableType<QObjColorProperty>(
        uri, 1, 0, "QObjColorProperty", QStringLiteral("QObjColorProperty objects are made by the program"));
    qmlRegisterType<QmlPropertyFilter>(uri, 1, 0, "QmlPropertyFilter");
    qmlRegisterType<QmlSimplePropertyFilter>(uri, 1, 0, "QmlSimplePropertyFilter");
    qmlRegisterType<QmlPropertyObserver>(uri, 1, 0, "QmlPropertyObserver");
    qmlRegisterType<QmlStateNodeItem>(uri, 1, 0, "StateNode");
    qmlRegisterType<QmlRedirectStateNodeItem>(uri, 1, 0, "RedirectStateNode");
    qmlRegisterType<QmlStatePropertyItem>(uri, 1, 0, "StateProperty");
    qmlRegisterType<StringListTranslatorPropertyModel>(uri, 1, 0, "StringListTranslatorPropertyModel");
    qmlRegisterType<SelectableStringListTranslatorPropertyModel>(
        uri, 1, 0, "SelectableStringListTranslatorPropertyModel");
}
