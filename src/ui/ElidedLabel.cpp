/*
 * Draws a single line of plain text, shortened with "…" to the width at hand, and offers the whole
 * text as a tooltip only while it is shortened. shownText measures against the current geometry
 * and font on every call, and both painting and the tooltip test go through it, so nothing has to
 * be refreshed after a resize.
 */
#include "ElidedLabel.h"

#include "PlainText.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    // Plain text keeps markup in a name from being interpreted, so the characters measured are the
    // characters drawn.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored lets a layout disregard the text's width, which a long name would otherwise force on
    // the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString ElidedLabel::shownText() const
{
    // paintEvent draws in this same rectangle; change both together or the text is cut at the
    // wrong width.
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    return fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize full = QLabel::minimumSizeHint();
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, full.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Names are laid out on the window's reading side, whatever their script.
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    // The "…" ends the text where its own script reads to, not the window's.
    const int reading = text().isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    style()->drawItemText(&painter, area, int(side | Qt::AlignAbsolute | (vertical ? vertical : Qt::AlignVCenter)) | reading,
                          palette(), isEnabled(), shownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event)
{
    // A tooltip set explicitly takes precedence and is left to QLabel.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), PlainText::forToolTip(text()), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}
