#include "ulvoquickdoublevalidator.h"

ulvoQuickDoubleValidator::ulvoQuickDoubleValidator(QObject* parent)
    : QDoubleValidator(parent)
{
}

QValidator::State ulvoQuickDoubleValidator::validate(QString& input, int& position) const
{
    const QChar decimalPoint = locale().decimalPoint();
    input.replace(QLatin1Char(','), decimalPoint);
    input.replace(QLatin1Char('.'), decimalPoint);
    return QDoubleValidator::validate(input, position);
}

void ulvoQuickDoubleValidator::setLocaleName(const QString& name)
{
    if (name == localeName())
        return;
    setLocale(QLocale(name));
    emit localeNameChanged();
}
