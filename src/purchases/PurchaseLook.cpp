/*
 * Gives the purchase screens their shared look: colours, cards, labels, the primary button and the
 * empty-state panel. Surface colours come from OrbelSurface for a light or dark theme, while the
 * status colours are fixed. The widget builders read the theme once, on creation, so widgets
 * already built keep their colours if it changes later. addAction extends a panel made by
 * emptyState and depends on its layout.
 */
#include "purchases/PurchaseLook.h"

#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/StyleColour.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace PurchaseLook {

QColor windowBackground(bool dark)
{
    return OrbelSurface::pageBackground(dark);
}

QColor cardFill(bool dark)
{
    return OrbelSurface::sectionCardFill(dark);
}

QColor cardBorder(bool dark)
{
    return OrbelSurface::sectionCardBorder(dark);
}

QColor headerBand(bool dark)
{
    return OrbelSurface::cardBackground(dark);
}

QColor ink(bool dark)
{
    return OrbelSurface::ink(dark);
}

// This and the two colours below are the same in light and dark themes.
QColor green()
{
    return QColor(40, 167, 69);
}

QColor orange()
{
    return QColor(230, 126, 0);
}

QColor red()
{
    return QColor(220, 53, 69);
}

// The style is bound to the object name, so child widgets do not inherit the fill and border. The
// name must therefore work as a style sheet id, without spaces.
QWidget* card(const QString& name, QWidget* parent, int radius)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    // Lets a plain QWidget paint the background and border its style sheet sets.
    w->setAttribute(Qt::WA_StyledBackground, true);
    const bool dark = OrbelSurface::isDark(parent);
    const QColor border = cardBorder(dark);
    w->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid rgba(%3,%4,%5,%6);border-radius:%7px;}")
                         .arg(name, cardFill(dark).name())
                         .arg(border.red())
                         .arg(border.green())
                         .arg(border.blue())
                         .arg(border.alphaF(), 0, 'f', 2)
                         .arg(radius));
    return w;
}

QLabel* label(const QString& text, QWidget* parent, double scale, bool bold)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    // Scales the default size, so 10 pt at 1.15 gives 11.5 pt. This needs a font sized in points,
    // since one sized in pixels reports -1 here.
    if (scale != 1.0)
        f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

void setTone(QWidget* widget, const QColor& color)
{
    QPalette p = widget->palette();
    // Labels draw with WindowText and input fields with Text, so setting both covers either kind
    // of widget.
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

QString primaryButtonStyle(bool dark)
{
    // The 18px radius is half the 36px minimum height addAction sets, which rounds the ends fully
    // at that height.
    return QStringLiteral("QPushButton{color:white;font-weight:600;border:none;border-radius:18px;padding:0 16px;"
                          "background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 rgb(20,97,107));}")
               .arg(OrbelSurface::accent().name())
           + disabledButtonRule(dark);
}

QWidget* emptyState(const QString& icon, const QString& title, const QString& detail, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    // Equal stretches above and below keep the content centred vertically; addAction also counts
    // on the last one.
    column->addStretch(1);
    auto* glyph = new QLabel(box);
    glyph->setObjectName(QStringLiteral("emptyIcon"));
    glyph->setPixmap(Icons::tinted(icon, 34, OrbelSurface::secondaryText(OrbelSurface::isDark(parent)), 2.0));
    glyph->setAlignment(Qt::AlignCenter);
    column->addWidget(glyph);
    QLabel* heading = label(title, box, 1.15, true);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    QLabel* line = label(detail, box);
    line->setObjectName(QStringLiteral("emptyDetail"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    line->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(line);
    column->addStretch(1);
    return box;
}

// Takes a panel built by emptyState: the cast to QVBoxLayout is unchecked. The caller connects the
// returned button, which the panel owns.
QPushButton* addAction(QWidget* emptyState, const QString& text)
{
    auto* button = new QPushButton(text, emptyState);
    button->setMinimumHeight(36);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(primaryButtonStyle(OrbelSurface::isDark(emptyState)));
    // Under the texts, before the closing stretch.
    auto* column = static_cast<QVBoxLayout*>(emptyState->layout());
    // A new panel holds five items, so the first button goes in at index 4, and a second would
    // land at 5, below the first.
    column->insertWidget(column->count() - 1, button, 0, Qt::AlignHCenter);
    return button;
}

} // namespace PurchaseLook
