#include "signalprinter.h"

#include <QModelIndex>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <iostream>

namespace
{

// "QModelIndex(ROW, COLUMN)", a child's with its parents' rows and columns
// after "of" ("QModelIndex(2, 0 of 5, 0)"), the root's "QModelIndex()".
QString indexText(const QModelIndex& index)
{
    QStringList places;
    for (QModelIndex at = index; at.isValid(); at = at.parent())
        places << QStringLiteral("%1, %2").arg(at.row()).arg(at.column());
    return QStringLiteral("QModelIndex(") + places.join(QStringLiteral(" of ")) + QLatin1Char(')');
}

// An argument as text: model indexes and role lists by what they hold, else
// what Qt makes of it, else its type's name.
QString argumentText(int type, void* argument, const QByteArray& typeName)
{
    // By name: a type Qt registers only when first used may have no id yet.
    if (typeName == "QModelIndex")
        return indexText(*static_cast<const QModelIndex*>(argument));
    if (typeName == "QVector<int>") {
        QStringList roles;
        for (const int role : *static_cast<const QVector<int>*>(argument))
            roles << QString::number(role);
        return QLatin1Char('[') + roles.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    const QVariant value = type != QMetaType::UnknownType ? QVariant(type, argument) : QVariant();
    return value.canConvert<QString>() ? value.toString() : QString::fromLatin1(typeName);
}

} // namespace

SignalPrinter::SignalPrinter(QObject* watched, QString name, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
{
    if (!watched)
        return;
    const QMetaObject* meta = watched->metaObject();
    const int own = QObject::staticMetaObject.methodCount();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        if (QMetaObject::connect(watched, i, this, own + static_cast<int>(m_signals.size()), Qt::DirectConnection))
            m_signals.push_back(method);
    }
}

int SignalPrinter::qt_metacall(QMetaObject::Call call, int id, void** arguments)
{
    id = QObject::qt_metacall(call, id, arguments);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    if (id < static_cast<int>(m_signals.size()))
        print(m_signals[static_cast<std::size_t>(id)], arguments);
    return id - static_cast<int>(m_signals.size());
}

void SignalPrinter::print(const QMetaMethod& signal, void** arguments) const
{
    QStringList values;
    for (int p = 0; p < signal.parameterCount(); ++p)
        values << argumentText(signal.parameterType(p), arguments[p + 1], signal.parameterTypes().at(p));
    // Signals may come from any thread: one line at a time.
    static QMutex lines;
    const QMutexLocker lock(&lines);
    std::cout << m_name.toStdString() << '.' << signal.name().toStdString() << '('
              << values.join(QStringLiteral(", ")).toStdString() << ')' << std::endl;
}
