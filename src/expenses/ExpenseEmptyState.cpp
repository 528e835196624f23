/*
 * Stacks an icon, a headline and a wrapped detail line in one column. The constructor and later
 * callers both fill it through setTexts(), which keeps the icon's name so that a palette change
 * can redraw the icon without the caller.
 */
#include "expenses/ExpenseEmptyState.h"

#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/PlainText.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

ExpenseEmptyState::ExpenseEmptyState(const QString& title, const QString& icon, const QString& detail,
                                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("expenseEmptyState"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    // Paired with the equal stretch after the labels, this keeps the group vertically centred at
    // any height.
    column->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    // The error state shows the server's own message: as written, never markup.
    m_title = PlainText::apply(new QLabel(this));
    m_title->setObjectName(QStringLiteral("emptyTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont headline = m_title->font();
    // Scales the inherited size, so a 10 pt font gives an 11.5 pt headline.
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    headline.setWeight(QFont::DemiBold);
    m_title->setFont(headline);
    m_detail = PlainText::apply(new QLabel(this));
    m_detail->setObjectName(QStringLiteral("emptyDetail"));
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    // A palette role, not a fixed colour: the label follows theme changes without code in
    // changeEvent().
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_icon);
    column->addWidget(m_title);
    column->addWidget(m_detail);
    column->addStretch(1);
    // Must come last, since it writes to all three labels.
    setTexts(title, icon, detail);
}

void ExpenseEmptyState::setTexts(const QString& title, const QString& icon, const QString& detail)
{
    // Stored before paintIcon(), which reads it.
    m_symbol = icon;
    m_title->setText(title);
    m_detail->setText(detail);
    paintIcon();
}

QString ExpenseEmptyState::title() const
{
    return m_title->text();
}

QString ExpenseEmptyState::detail() const
{
    return m_detail->text();
}

void ExpenseEmptyState::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The tint is baked into the pixmap, so it has to be made again.
    if (event->type() == QEvent::PaletteChange)
        paintIcon();
}

void ExpenseEmptyState::paintIcon()
{
    m_icon->setPixmap(Icons::tinted(m_symbol, 34, OrbelSurface::secondaryText(OrbelSurface::isDark(this)),
                                    devicePixelRatioF()));
}
