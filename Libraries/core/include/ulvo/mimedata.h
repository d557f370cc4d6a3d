#pragma once
// The data of one drag, handed from the interface's QML plug-in to the
// program's controllers: one entry per MIME format, keyed by the format name.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class ulvoMimeData : public QObject
{
    Q_OBJECT

public:
    explicit ulvoMimeData(QObject* parent = nullptr);

    void insert(const QString& format, const QVariant& value);
    bool contains(const QString& format) const;
    QVariant value(const QString& format) const;

public slots:
    // The whole map wrapped in a variant.
    QVariant toVariant();

private:
    QVariantMap m_data;
};
