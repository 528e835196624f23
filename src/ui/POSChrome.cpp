/*
 * Builds the counter's colours and fills, fades widgets, empties layouts and converts amounts
 * between numbers and text, all as free functions that keep no state here. The functions that take
 * `dark` trust the caller's flag, whereas foreground() asks isDark() itself, so its result belongs
 * to the scheme in force at the call and has to be fetched again after a switch. setOpacity() and
 * opacityOf() share one dynamic property on the widget.
 */
#include "ui/POSChrome.h"

#include "core/DisplayFormat.h"

#include <cmath>

#include "ui/AppAppearance.h"
#include "ui/Contrast.h"
#include "ui/StyleColour.h"
#include "ui/OrbelSurface.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QWidget>
#include <QLinearGradient>
#include <QPalette>

namespace POSChrome {

namespace {
QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
} // namespace

QColor ink()
{
    return QApplication::palette().color(QPalette::WindowText);
}
QColor teal() { return rgb(0.12, 0.40, 0.38); }
QColor indigo() { return rgb(0.22, 0.30, 0.42); }
QColor cash() { return rgb(0.14, 0.46, 0.32); }
QColor card() { return rgb(0.20, 0.30, 0.44); }
QColor yappy() { return rgb(0.00, 0.45, 0.78); }
QColor draft() { return rgb(0.30, 0.33, 0.38); }
QColor warn() { return rgb(0.58, 0.40, 0.16); }
QColor danger() { return rgb(0.70, 0.22, 0.22); }
QColor blue() { return rgb(0.22, 0.36, 0.52); }

QColor foreground(const QColor& tone)
{
    // The lightest dark surface (a pay chip's tint over the bar) and the
    // darkest light one (a warm tint over the light bar), with a margin.
    const bool dark = isDark();
    const QColor reference = dark ? rgb(0.13, 0.155, 0.20) : rgb(0.90, 0.89, 0.88);
    return Contrast::readableOn(tone, reference, Contrast::kText + 0.1);
}

QLinearGradient canvasGradient(bool dark, qreal height)
{
    // The coordinates are the painter's logical pixels from y 0, so an area taller than `height`
    // is filled on with the last stop's colour.
    QLinearGradient gradient(0, 0, 0, height);
    if (dark) {
        gradient.setColorAt(0, rgb(0.035, 0.05, 0.08));
        gradient.setColorAt(0.5, rgb(0.05, 0.065, 0.095));
        gradient.setColorAt(1, rgb(0.035, 0.05, 0.08));
    } else {
        gradient.setColorAt(0, rgb(0.945, 0.948, 0.955));
        gradient.setColorAt(1, rgb(0.935, 0.938, 0.945));
    }
    return gradient;
}

QColor lightPanel(bool dark)
{
    return dark ? rgb(0.065, 0.085, 0.125) : QColor(Qt::white);
}

QColor panelBorder(bool dark)
{
    return OrbelSurface::sectionCardBorder(dark);
}

QColor strongText(bool dark)
{
    return OrbelSurface::ink(dark);
}

QColor tileFill(bool dark)
{
    return OrbelSurface::sectionCardFill(dark);
}

QColor sectionFill(bool dark)
{
    return OrbelSurface::cardBackground(dark);
}

bool isDark()
{
    return AppAppearance::shared().effectiveDark();
}

void setOpacity(QWidget* widget, qreal opacity)
{
    // Stored before the early return, so opacityOf() also reports the full value once the effect
    // is gone.
    widget->setProperty("orbelOpacity", opacity);
    if (opacity >= 1.0) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    // A widget holds one graphics effect: an opacity effect already there is reused, another kind
    // is deleted and replaced.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater() waits for the event loop; without hide() the old rows would stay
            // visible beside the new ones until then.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting a widget's item leaves the
        // widget itself alone.
        delete item;
    }
}

qreal opacityOf(const QWidget* widget)
{
    const QVariant v = widget->property("orbelOpacity");
    return v.isValid() ? v.toReal() : 1.0;
}

QString money(double value)
{
    return DisplayFormat::money(value);
}

QString amountText(double value)
{
    return DisplayFormat::amount(value);
}

std::optional<double> readAmount(const QString& text)
{
    return DisplayFormat::parseAmount(text);
}

QString css(const QColor& color)
{
    return styleSheetColour(color);
}

} // namespace POSChrome
