#include "POSQtyField.h"
#include "ui/L10n.h"

#include <QFocusEvent>
#include <QRegularExpression>

#include <cmath>

POSQtyField::POSQtyField(double quantity, std::optional<double> maxStock, double fontSize, QWidget* parent)
    : QLineEdit(parent)
    , m_quantity(quantity)
{
    setObjectName(QStringLiteral("qtyField"));
    setPlaceholderText(QStringLiteral("1"));
    setAlignment(Qt::AlignCenter);
    setFrame(false);
    // A plain field on whatever holds it (the quantity capsule, a sheet's
    // card): no base of its own, which shows as a lighter box in the dark look.
    setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;}"));
    QFont f = font();
    f.setPointSizeF(fontSize * 0.75);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setMinimumWidth(44);
    setMaximumWidth(80);
    setText(display(quantity));
    setMaxStock(maxStock);
    connect(this, &QLineEdit::returnPressed, this, &POSQtyField::apply);
}

QString POSQtyField::display(double value)
{
    if (std::isfinite(value) && value == std::floor(value))
        return QString::number(value, 'f', 0);
    return QString::number(value, 'f', 2);
}

std::optional<double> POSQtyField::parse(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    // Only spaces and tabs are trimmed: a line break makes the text unreadable.
    qsizetype start = 0;
    qsizetype end = t.size();
    while (start < end && (t[start] == QLatin1Char(' ') || t[start] == QLatin1Char('\t')))
        ++start;
    while (end > start && (t[end - 1] == QLatin1Char(' ') || t[end - 1] == QLatin1Char('\t')))
        --end;
    t = t.mid(start, end - start);
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);
    // A huge exponent reads as infinity: unreadable rather than a quantity.
    if (!ok || !std::isfinite(value) || !(value > 0))
        return std::nullopt;
    return value;
}

void POSQtyField::setQuantity(double quantity)
{
    m_quantity = quantity;
    if (!hasFocus())
        setText(display(quantity));
}

void POSQtyField::setMaxStock(std::optional<double> maxStock)
{
    m_maxStock = maxStock;
    setToolTip(maxStock ? L10n::t(QStringLiteral("pos.qtyMax")).arg(display(*maxStock))
                        : L10n::t(QStringLiteral("pos.qtyTip")));
}

void POSQtyField::apply()
{
    if (const auto value = parse(text())) {
        setText(display(*value));
        Q_EMIT committed(*value);
    } else {
        setText(display(m_quantity));
    }
}

void POSQtyField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    apply();
}
