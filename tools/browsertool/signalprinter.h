#pragma once
// Prints every signal an object emits from now on, a line each on standard
// output: "NAME.signal(argument, ...)", the arguments as text where Qt can
// make text of them, else their type's name; a model index as its row and
// column (and its parents'), a list of roles as its numbers. For
// browsertool's watch.

#include <QMetaMethod>
#include <QObject>
#include <QString>

#include <vector>

class SignalPrinter : public QObject
{
public:
    SignalPrinter(QObject* watched, QString name, QObject* parent = nullptr);

    // Receives the watched object's signals (no moc: each connection names
    // one of this object's extra method indexes).
    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;

private:
    void print(const QMetaMethod& signal, void** arguments) const;

    QString m_name;
    std::vector<QMetaMethod> m_signals;
};
