/*
 * Sets up a wrapping, fixed-font editor and uses m_settingText to tell the user's edits from text
 * set by showText().
 */
#include "device/PanicLogBox.h"

#include <QFontDatabase>

PanicLogBox::PanicLogBox(QWidget* parent)
    : QPlainTextEdit(parent)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(false);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            Q_EMIT edited();
    });
}

void PanicLogBox::showText(const QString& text)
{
    if (toPlainText() == text)
        return;
    // setPlainText() emits textChanged before it returns, so the flag has to be up around the call
    // or edited() would fire.
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
}
