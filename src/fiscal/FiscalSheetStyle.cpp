/*
 * Supplies the look shared by the fiscal sheets: theme colours, pixel-sized fonts, status pills
 * and the tinted header. Most colours are passed on from OrbelSurface. Style sheet strings hold
 * colours already turned into text, so callers must apply them again after a theme change, and
 * styleHeader again after a change of header tint.
 */
#include "FiscalSheetStyle.h"

#include "ui/AppAppearance.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/StyleColour.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace FiscalSheetStyle {

QColor background(bool dark)
{
    return OrbelSurface::cardBackground(dark);
}

QColor cardFill(bool dark)
{
    return OrbelSurface::sectionCardFill(dark);
}

QColor border(bool dark)
{
    return OrbelSurface::sectionCardBorder(dark);
}

QColor continueInk(bool dark)
{
    return dark ? QColor::fromRgbF(0.94f, 0.965f, 1.0f) : QColor::fromRgbF(0.075f, 0.1f, 0.15f);
}

QColor hideFill()
{
    return QColor::fromRgbF(0.16f, 0.38f, 0.36f);
}

QFont font(TextStyle style, bool semibold)
{
    QFont f;
    int px = 13;
    bool bold = false;
    switch (style) {
    case TextStyle::largeTitle: px = 26; break;
    case TextStyle::title2: px = 17; break;
    case TextStyle::title3: px = 15; break;
    case TextStyle::headline: px = 13; bold = true; break;
    case TextStyle::body: px = 13; break;
    case TextStyle::callout: px = 12; break;
    case TextStyle::subheadline: px = 11; break;
    case TextStyle::caption: px = 10; break;
    case TextStyle::caption2: px = 10; break;
    }
    // Two pixels are added to each size in the table: title2 asks for 17 and gets 19, caption asks
    // for 10 and gets 12.
    f.setPixelSize(px + 2);
    // A headline is bold by itself and ignores the semibold argument.
    if (bold)
        f.setWeight(QFont::Bold);
    else if (semibold)
        f.setWeight(QFont::DemiBold);
    return f;
}

QString css(const QColor& color)
{
    return styleSheetColour(color);
}

void stylePill(QLabel* pill, const QString& text, const QColor& tint, int verticalPadding)
{
    pill->setText(text);
    // The first arg call fills both colours at once and the second fills the padding, so a value
    // of 4 gives "padding: 4px 8px". The font set here overrides one set on the label.
    pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px;"
                                       " padding: %3px 8px; font-size: 11px; font-weight: bold; }")
                            .arg(css(tint), css(OrbelSurface::withOpacity(tint, 0.14)))
                            .arg(verticalPadding));
}

void styleHeader(QWidget* header)
{
    const QColor tint = tintColor(AppAppearance::shared().headerTint());
    // Without this a plain child widget would not paint its palette's Window colour and the tint
    // would stay unseen.
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, tint);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    header->setPalette(palette);
}

QHBoxLayout* headerRow(QWidget* header, const QString& symbol)
{
    styleHeader(header);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(12);
    auto* tile = new QLabel(header);
    tile->setFixedSize(42, 42);
    tile->setAlignment(Qt::AlignCenter);
    // Drawn at the header's pixel ratio so the symbol stays sharp on high-density screens.
    tile->setPixmap(Icons::tinted(symbol, 22, Qt::white, header->devicePixelRatioF()));
    tile->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.14); border-radius: 12px;"));
    row->addWidget(tile);
    return row;
}

} // namespace FiscalSheetStyle
