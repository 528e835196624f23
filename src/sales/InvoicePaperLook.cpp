/*
 * Builds the small styled widgets and picks the colours for drawing an invoice on screen. Text
 * labels come from one maker that sets font and palette; pills start from such a label and add a
 * tinted background by style sheet. Pill text is adjusted for contrast against the colour actually
 * seen behind it. Nothing here keeps state, and widgets belong to the parent passed in.
 */
#include "sales/InvoicePaperLook_p.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "ui/L10n.h"

#include <QLabel>

namespace invoicepaper {

QColor rgb(double r, double g, double b, double a)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QString money(double amount)
{
    return DisplayFormat::money(amount);
}

QString l10n(const char* key)
{
    return L10n::t(QLatin1String(key));
}

QString text(const QJsonObject& o, const char* key)
{
    return JSONValue::textAt(o, key).value_or(QString());
}

QLabel* plain(const QString& value, QWidget* parent, const QColor& color, qreal scale, QFont::Weight weight)
{
    auto* label = new QLabel(parent);
    // Values are shown literally, so a name containing markup is not rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    QFont f = label->font();
    if (scale != 1.0)
        f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(weight);
    label->setFont(f);
    if (color.isValid()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    }
    return label;
}

QWidget* card(QWidget* parent, const QString& name, const QColor& fill, int radius, const QColor& outline)
{
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground, true);
    // The #name selector keeps the fill and border on this box; bare declarations would also reach
    // its child widgets.
    QString css = QStringLiteral("#%1{background:%2;border-radius:%3px;").arg(name, fill.name(QColor::HexArgb)).arg(radius);
    if (outline.isValid())
        css += QStringLiteral("border:1px solid %1;").arg(outline.name(QColor::HexArgb));
    box->setStyleSheet(css + QLatin1Char('}'));
    return box;
}

QColor readable(const QColor& tint, const QColor& ground, double minimum)
{
    return Contrast::readableOn(tint, ground, minimum);
}

QColor payPillColor(const QString& payRaw)
{
    const QString s = payRaw.toLower();
    if (s == QLatin1String("paid"))
        return kSettled;
    if (s == QLatin1String("partial"))
        return kOrange;
    // Any other status, including an empty one, counts as unpaid red.
    return kRed;
}

QColor payMethodColor(const QString& method)
{
    const QString m = method.toLower();
    if (m == QLatin1String("cash"))
        return rgb(0.12, 0.62, 0.38);
    if (m == QLatin1String("card"))
        return rgb(0.22, 0.40, 0.86);
    if (m == QLatin1String("yappy"))
        return rgb(0.00, 0.55, 0.86);
    if (m == QLatin1String("bank_transfer"))
        return rgb(0.45, 0.32, 0.78);
    if (m == QLatin1String("cheque"))
        return rgb(0.75, 0.45, 0.12);
    return OrbelSurface::accent();
}

QLabel* pill(const QString& value, const QColor& tint, QWidget* parent, const QColor& ground, const QString& name)
{
    const QColor fill = OrbelSurface::withOpacity(tint, 0.16);
    // The fill is only 16% opaque, so it is first blended over the ground; contrast measured
    // against the bare tint would be wrong.
    QLabel* label = plain(value, parent, readable(tint, Contrast::over(fill, ground)), 0.85, QFont::DemiBold);
    if (!name.isEmpty())
        label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:9px;padding:2px 8px;}")
                             .arg(fill.name(QColor::HexArgb)));
    // Maximum width lets a layout shrink the pill but not stretch it past its text.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return label;
}

} // namespace invoicepaper
