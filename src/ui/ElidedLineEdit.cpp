/*
 * Shows the start of a long text with "…" while the field is not being edited, and otherwise
 * leaves all painting to QLineEdit. shownText decides which case holds: if it returns the text
 * unchanged, paintEvent hands over to the base class, else it draws the frame and the shortened
 * text itself inside textArea.
 */
#include "ElidedLineEdit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {
// QLineEdit's own inner padding on each side of the text.
constexpr int kInnerMargin = 2;
} // namespace

ElidedLineEdit::ElidedLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

QRect ElidedLineEdit::textArea() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    return contents.marginsRemoved(textMargins()).adjusted(kInnerMargin, 0, -kInnerMargin, 0);
}

QString ElidedLineEdit::shownText() const
{
    // The whole text sends painting back to QLineEdit, which draws the cursor and selection, and
    // masks the characters in the password modes.
    if (hasFocus() || echoMode() != QLineEdit::Normal)
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, textArea().width());
}

void ElidedLineEdit::paintEvent(QPaintEvent* event)
{
    const QString shown = shownText();
    // An empty text also ends here, so the placeholder is still drawn by QLineEdit.
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const Qt::Alignment side = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    // The "…" ends the text where its own script reads to, not the window's.
    const int reading = text().isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    painter.drawText(textArea(), int(side | Qt::AlignVCenter) | reading, shown);
}
