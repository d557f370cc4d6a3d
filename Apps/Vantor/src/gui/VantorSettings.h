#pragma once
// The platform settings store as QML reaches it ("VantorSettings"): the skin
// keeps its own preferences there (for instance "TrackListColumns"). Every
// call opens the application's default store afresh; keys pass unchanged.

#include <QObject>
#include <QString>
#include <QVariant>

class VantorSettings : public QObject
{
    Q_OBJECT
public:
    explicit VantorSettings(QObject* parent = nullptr);

public slots:
    // The stored value of `key`, or `defaultValue` when there is none.
    QVariant getValue(const QString& key, const QVariant& defaultValue);
    QVariant getValue(const QString& key);
    void setValue(const QString& key, const QVariant& value);
};
