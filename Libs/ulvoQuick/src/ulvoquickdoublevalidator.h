#pragma once
// A number validator that takes both comma and dot as the decimal separator:
// either becomes the locale's own before the usual check.

#include <QDoubleValidator>

class ulvoQuickDoubleValidator : public QDoubleValidator
{
    Q_OBJECT
    // The locale's name ("de_DE"), as Qt Quick's DoubleValidator offers it.
    Q_PROPERTY(QString locale READ localeName WRITE setLocaleName NOTIFY localeNameChanged)

public:
    explicit ulvoQuickDoubleValidator(QObject* parent = nullptr);

    State validate(QString& input, int& position) const override;

    QString localeName() const { return locale().name(); }
    void setLocaleName(const QString& name);

signals:
    void localeNameChanged();
};
