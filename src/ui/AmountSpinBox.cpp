/*
 * Shows and reads amounts through DisplayFormat, so the box accepts the same spellings wherever it
 * is used. Qt calls validate() while the user types, valueFromText() to turn the text into a
 * number and textFromValue() to show a number. The first two strip prefix and suffix in the same
 * way and have to stay in step.
 */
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
    // Qt shows the special text in place of the minimum, so it reads back as the minimum.
    if (!specialValueText().isEmpty() && body == specialValueText())
        return minimum();
    body.remove(prefix());
    body.remove(suffix());
    // Text that cannot be read keeps the current value instead of turning into zero.
    return DisplayFormat::parseAmount(body).value_or(value());
}

QValidator::State AmountSpinBox::validate(QString& text, int& pos) const
{
    const QString special = specialValueText();
    if (!special.isEmpty() && text == special)
        return QValidator::Acceptable;
    // Typed into the placeholder ("Nuevo precio" with digits inside it): what
    // was typed is the amount, wherever a click left the caret.
    if (!special.isEmpty() && text.size() > special.size()) {
        // Counts what is left of the placeholder on both sides of the typed text. "Nuevo5 precio"
        // has head 5 and tail 7, together the 12 characters of "Nuevo precio", so "5" remains. The
        // tail stops at size - head so that no character is counted twice.
        qsizetype head = 0;
        while (head < special.size() && text.at(head) == special.at(head))
            ++head;
        qsizetype tail = 0;
        while (tail < special.size() - head && text.at(text.size() - 1 - tail) == special.at(special.size() - 1 - tail))
            ++tail;
        if (head + tail == special.size()) {
            text = text.mid(head, text.size() - special.size());
            pos = int(text.size());
        }
    }
    QString body = text;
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
    // Out of range is Intermediate, not Invalid, or typing would be blocked: with a minimum of 10,
    // "15" starts as "1".
    return *read >= minimum() && *read <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}
