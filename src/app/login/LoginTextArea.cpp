#include "LoginTextArea.h"

#include "LoginPalette.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

LoginTextArea::LoginTextArea(const QString& placeholder, bool monospaced, QWidget* parent)
    : QFrame(parent)
    , m_edit(new QPlainTextEdit(this))
    , m_placeholder(new QLabel(placeholder, this))
{
    setObjectName(QStringLiteral("loginTextArea"));
    setAttribute(Qt::WA_StyledBackground);
    // Matched by type: the screen renames the box, and an object-name rule
    // would then no longer paint its border and fill.
    setStyleSheet(QStringLiteral("LoginTextArea { background: rgb(46,48,55); border: 1.5px solid rgb(71,122,209);"
                                 " border-radius: 10px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(m_edit);

    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : this->font();
    font.setPixelSize(14);
    m_edit->setFont(font);
    m_edit->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control; Return asks the form to go on and
    // Shift+Return keeps a line break (see eventFilter).
    m_edit->setTabChangesFocus(true);
    m_edit->installEventFilter(this);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; padding: 6px 4px; }")
                              .arg(LoginPalette::css(LoginPalette::ink())));

    QFont placeholderFont = this->font();
    placeholderFont.setPixelSize(14);
    m_placeholder->setFont(placeholderFont);
    m_placeholder->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                     .arg(LoginPalette::css(LoginPalette::muted())));
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->adjustSize();
    placePlaceholder();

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
    placePlaceholder();
    updatePlaceholder();
}

void LoginTextArea::mousePressEvent(QMouseEvent* event)
{
    // A click on the margin inside the border still reaches the text.
    m_edit->setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(event);
}

void LoginTextArea::placePlaceholder()
{
    // 16 points in from the leading edge, where typing starts.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_placeholder->move(rtl ? width() - 16 - m_placeholder->width() : 16, 14);
    // The caret and the typed code start on that side too: an empty box
    // otherwise takes the keyboard's direction and waits on the far side
    // of its placeholder. The code keeps its own direction (it is Latin
    // text); only its side follows the window.
    QTextOption option = m_edit->document()->defaultTextOption();
    const Qt::Alignment side = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    if (option.alignment() != side) {
        option.setAlignment(side);
        m_edit->document()->setDefaultTextOption(option);
    }
}

void LoginTextArea::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placePlaceholder();
}

void LoginTextArea::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        placePlaceholder();
}

bool LoginTextArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if (mods == Qt::ShiftModifier) {
                m_edit->insertPlainText(QStringLiteral("\n"));
                return true;
            }
            if (mods == Qt::NoModifier) {
                Q_EMIT submitRequested();
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

void LoginTextArea::updatePlaceholder()
{
    m_placeholder->setVisible(m_edit->toPlainText().isEmpty());
    m_placeholder->raise();
}
