/*
 * Makes ready-styled buttons, symbols and labels, with the colours that go with them. The
 * functions keep no state; what they return belongs to the given parent, whose colour scheme,
 * layout direction or pixel ratio they read at creation.
 */
#include "RepairCapsule.h"

#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/StyleColour.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

namespace RepairCapsule {

QString css(const QColor& color)
{
    return styleSheetColour(color);
}

QColor accentText(bool dark)
{
    return dark ? QColor(112, 214, 208) : QColor(10, 92, 94);
}

QColor orange(bool dark)
{
    return dark ? QColor(255, 179, 64) : QColor(168, 78, 0);
}

QPushButton* button(const QString& title, const QColor& text, const QColor& fill, QWidget* parent)
{
    auto* b = new QPushButton(title, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    QFont font = b->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    font.setWeight(QFont::DemiBold);
    b->setFont(font);
    // Half the button's height gives fully round ends. The 12 is the 6 pixels of padding above and
    // below from the style sheet, so the two must change together: a text height of 15 gives (15 +
    // 12) / 2 = 13.
    const int radius = (b->fontMetrics().height() + 12) / 2;
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:%3px;padding:6px 10px;}")
                         .arg(css(text), css(fill))
                         .arg(radius)
                     + disabledButtonRule(OrbelSurface::isDark(parent)));
    return b;
}

QLabel* symbol(const QString& name, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(size, size);
    // Without a parent there is no screen to ask, so the symbol is drawn at a ratio of 1.
    label->setPixmap(Icons::tinted(name, size, color, parent ? parent->devicePixelRatioF() : 1.0));
    return label;
}

QLabel* text(const QString& value, double scale, bool bold, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(value, parent);
    // Latin text in an Arabic page would align by its own direction (left):
    // the label keeps to the page's leading edge instead.
    const bool rtl = (parent ? parent->layoutDirection() : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
    // AlignAbsolute stops Qt from mirroring the side again in a right-to-left layout, as it was
    // already chosen by direction.
    label->setAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    if (bold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, OrbelSurface::secondaryText(OrbelSurface::isDark(parent)));
        label->setPalette(palette);
    }
    return label;
}

} // namespace RepairCapsule
