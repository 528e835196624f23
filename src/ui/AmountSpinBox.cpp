#include "AmountSpinBox.h"

#include "core/DisplayFormat.h"

#include <QLocale>

AmountSpinBox::AmountSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    QLocale plain = QLocale::c();
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(plain);
}

QString AmountSpinBox::textFromValue(double value) const
{
    if (decimals() == 2)
        return DisplayFormat::amount(value);
    return locale().toString(value, 'f', decimals());
}

double AmountSpinBox::valueFromText(const QString& text) const
{
    QString body = text;
    if (!specialValueText().isEmpty() && body == specialValueText())
        return minimum();
    body.remove(prefix());
    body.remove(suffix());
    return DisplayFormat::parseAmount(body).value_or(value());
}

QValidator::State AmountSpinBox::validate(QString& text, int&) const
{
    QString body = text;
    if (!specialValueText().isEmpty() && body == specialValueText())
        return QValidator::Acceptable;
    body.remove(prefix());
    body.remove(suffix());
    body = body.trimmed();
    if (body.isEmpty() || body == QLatin1String("-") || body == QLatin1String("$"))
        return QValidator::Intermediate;
    for (const QChar c : std::as_const(body)) {
        if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char(',') && c != QLatin1Char('-')
            && c != QLatin1Char('$') && c != QLatin1Char(' '))
            return QValidator::Invalid;
    }
    const std::optional<double> read = DisplayFormat::parseAmount(body);
    if (!read)
        return QValidator::Intermediate;
    return *read >= minimum() && *read <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}
