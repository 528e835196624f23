/*
 * Paints a button with a symbol and a title, and prepares colours for it. sizeHint() and
 * paintEvent() measure with the same constants and font, so the content fits the size asked for.
 * The setters store a value and request a repaint, and painting combines those values with the
 * enabled, pressed and layout direction states. repairPayButton() builds and connects a button;
 * repairUnderWhite() stands apart and only computes a fill.
 */
#include "RepairPayButton.h"

#include "ui/Icons.h"
#include "ui/OrbelSurface.h"

#include <cmath>

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>

namespace {
constexpr int glyph = 14;
constexpr int gap = 6;
constexpr int vInset = 10;

// A button with just a symbol gets tighter sides: 14 + 2 * 10 = 34 px wide.
int hInset(const QString& title)
{
    return title.isEmpty() ? 10 : 13;
}

QFont titleFont(QFont font)
{
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}
} // namespace

RepairPayButton::RepairPayButton(const QString& title, const QString& icon, const QColor& color, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_color(color)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFont(titleFont(font()));
    // It paints its title white: the palette says so to whoever reads it
    // (accessibility tools, the screenshot checks).
    QPalette p = palette();
    for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        p.setColor(role, Qt::white);
    setPalette(p);
}

void RepairPayButton::setSymbol(const QString& icon)
{
    m_icon = icon;
    // A repaint is enough: every symbol is drawn at the fixed glyph size, so the size hint does
    // not change.
    update();
}

void RepairPayButton::setSymbolTrailing(bool trailing)
{
    m_trailingSymbol = trailing;
    update();
}

void RepairPayButton::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize RepairPayButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A title 50 px wide and 15 px high gives 14 + 6 + 50 + 2 * 13 = 96 by 15 + 2 * 10 = 35.
    int width = glyph;
    if (!text().isEmpty())
        width += gap + metrics.horizontalAdvance(text());
    return {width + 2 * hInset(text()), std::max(glyph, metrics.height()) + 2 * vInset};
}

void RepairPayButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const bool dark = OrbelSurface::isDark(this);
    const QColor ink = enabled ? QColor(Qt::white) : OrbelSurface::disabledText(dark);
    // Half a pixel in on each side, so the 1 px outline falls on whole pixels and is not cut off
    // at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 11, 11);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    QColor top = m_color;
    top.setAlphaF(0.98f);
    QColor bottom = m_color;
    bottom.setAlphaF(0.84f);
    if (isDown()) {
        top = top.darker(112);
        bottom = bottom.darker(112);
    }
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    if (enabled) {
        painter.fillPath(shape, fill);
        painter.setPen(QPen(QColor(255, 255, 255, 61), 1));
        painter.drawPath(shape);
    } else {
        painter.fillPath(shape, OrbelSurface::disabledFill(dark));
    }

    const QFontMetrics metrics(font());
    const int contentWidth = glyph + (text().isEmpty() ? 0 : gap + metrics.horizontalAdvance(text()));
    // Centres symbol and title as one block, so a button stretched beyond its hint gets equal
    // margins.
    int x = (width() - contentWidth) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QPixmap pixmap = Icons::tinted(m_icon, glyph, ink, devicePixelRatioF());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    // Positions from the reading start; mirrored in right-to-left.
    const int iconStart = m_trailingSymbol && textWidth > 0 ? x + textWidth + gap : x;
    // With a width of 100 and a 50 px title the block is 70 wide and x is 15: symbol at 15, title
    // at 35. Right-to-left turns these into 100 - 15 - 14 = 71 and 100 - 35 - 50 = 15. A trailing
    // symbol starts at 15 + 50 + 6 = 71 instead.
    const int textStart = m_trailingSymbol ? x : x + glyph + gap;
    const int iconX = rtl ? width() - iconStart - glyph : iconStart;
    painter.drawPixmap(iconX, (height() - glyph) / 2, pixmap);
    if (textWidth > 0) {
        const QRect textRect(rtl ? width() - textStart - textWidth : textStart, 0, textWidth, height());
        painter.setPen(ink);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

RepairPayButton* repairPayButton(const QString& title, const QString& icon, const QColor& color, bool enabled,
                                 std::function<void()> action, QWidget* parent)
{
    auto* button = new RepairPayButton(title, icon, color, parent);
    button->setEnabled(enabled);
    // An empty function is not connected, because calling one throws.
    if (action)
        QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

QColor repairUnderWhite(const QColor& color)
{
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB curve, so that the weighted sum below is a relative luminance from 0 for
        // black to 1 for white.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    QColor out = color;
    // White has luminance 1, hence 1.05 over the colour's own plus 0.05. The loop ends once the
    // luminance is down to 0.125, as 1.05 / 0.175 = 6; a colour already that dark comes back
    // unchanged. Each step divides the brightness by 1.08, and the limit of 30 steps, about a
    // tenth of the start, guarantees an end.
    for (int step = 0; step < 30 && 1.05 / (luminance(out) + 0.05) < 6.0; ++step)
        out = out.darker(108);
    return out;
}
