#include "signalprinter.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QVariant>

#include <iostream>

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
    for (int p = 0; p < signal.parameterCount(); ++p) {
        const int type = signal.parameterType(p);
        const QVariant value = type != QMetaType::UnknownType ? QVariant(type, arguments[p + 1]) : QVariant();
        values << (value.canConvert<QString>() ? value.toString() : QString::fromLatin1(signal.parameterTypes().at(p)));
    }
    // Signals may come from any thread: one line at a time.
    static QMutex lines;
    const QMutexLocker lock(&lines);
    std::cout << m_name.toStdString() << '.' << signal.name().toStdString() << '('
              << values.join(QStringLiteral(", ")).toStdString() << ')' << std::endl;
}
