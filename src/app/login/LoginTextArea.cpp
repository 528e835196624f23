#include "LoginTextArea.h"

#include "LoginPalette.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

LoginTextArea::LoginTextArea(const QString& placeholder, bool monospaced, QWidget* parent)
    : QFrame(parent)
    , m_edit(new QPlainTextEdit(this))
    , m_placeholder(new QLabel(placeholder, this))
{
    setObjectName(QStringLiteral("loginTextArea"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#loginTextArea { background: rgb(46,48,55); border: 1.5px solid rgb(71,122,209);"
                                 " border-radius: 10px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(m_edit);

    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : this->font();
    font.setPixelSize(14);
    m_edit->setFont(font);
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setTabChangesFocus(false);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; padding: 6px 4px; }")
                              .arg(LoginPalette::css(LoginPalette::ink())));

    QFont placeholderFont = this->font();
    placeholderFont.setPixelSize(14);
    m_placeholder->setFont(placeholderFont);
    m_placeholder->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                     .arg(LoginPalette::css(LoginPalette::muted())));
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->move(16, 14);
    m_placeholder->adjustSize();

    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
        updatePlaceholder();
        if (!m_pushing)
            Q_EMIT textEdited(m_edit->toPlainText());
    });
}

QString LoginTextArea::text() const
{
    return m_edit->toPlainText();
}

void LoginTextArea::setBoundText(const QString& text)
{
    if (m_edit->hasFocus() || m_edit->toPlainText() == text)
        return;
    m_pushing = true;
    m_edit->setPlainText(text);
    m_pushing = false;
    updatePlaceholder();
}

void LoginTextArea::setPlaceholder(const QString& placeholder)
{
    m_placeholder->setText(placeholder);
    m_placeholder->adjustSize();
    updatePlaceholder();
}

void LoginTextArea::mousePressEvent(QMouseEvent* event)
{
    // A click on the margin inside the border still reaches the text.
    m_edit->setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(event);
}

void LoginTextArea::updatePlaceholder()
{
    m_placeholder->setVisible(m_edit->toPlainText().isEmpty());
    m_placeholder->raise();
}
