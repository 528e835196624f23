/*
 * Wraps a rich text view with a formatting toolbar and keeps its content in step with an HTML
 * string held by the owner. Text comes in through setHtml and load, and goes out through
 * exportHTML, which emits htmlChanged when the HTML differs from m_lastHTML. m_loading keeps a
 * load from being reported as an edit, and m_editing keeps outside values from replacing text
 * while the user types.
 */
#include "OrbelRichTextEditor.h"
#include "ui/L10n.h"

#include "catalog/CatalogLook.h"
#include "catalog/HubControls.h"
#include "ui/Icons.h"
#include "ui/ResourceFreeDocument.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

RichHTMLTextView::RichHTMLTextView(QWidget* parent)
    : QTextEdit(parent)
{
    // Replaced before the other settings, because the margin set below belongs to the document in
    // use at that moment.
    setDocument(new ResourceFreeDocument(this));
    setAcceptRichText(true);
    setUndoRedoEnabled(true);
    setMinimumHeight(138);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDocumentMargin(10);
}

QVariant RichHTMLTextView::loadResource(int, const QUrl&)
{
    // Text pasted or loaded from outside may name images or files anywhere:
    // nothing is fetched.
    return {};
}

OrbelRichTextEditor::OrbelRichTextEditor(QWidget* parent)
    : QWidget(parent)
    , m_text(new RichHTMLTextView(this))
{
    setObjectName(QStringLiteral("richTextEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("richTextToolbar"));
    toolbar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(7, 7, 7, 7);
    row->setSpacing(5);
    // Adds a tool button to the row, named after its symbol, such as format_bold. Taking no focus
    // also matters to eventFilter: a click that moved the focus would end the editing state.
    const auto button = [&](const QString& symbol, const QString& help, auto action) {
        auto* b = new QToolButton(toolbar);
        b->setObjectName(QStringLiteral("format_") + symbol);
        b->setIcon(Icons::icon(symbol));
        b->setToolTip(help);
        b->setFixedSize(26, 24);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus); // the selection stays in the text
        connect(b, &QToolButton::clicked, this, action);
        row->addWidget(b);
    };
    button(QStringLiteral("bold"), L10n::t(QStringLiteral("pe.rt.bold")), [this] { applyBold(); });
    button(QStringLiteral("italic"), L10n::t(QStringLiteral("pe.rt.italic")), [this] { applyItalic(); });
    button(QStringLiteral("underline"), L10n::t(QStringLiteral("pe.rt.underline")), [this] { toggleUnderline(); });
    auto* divider = new QFrame(toolbar);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(22);
    row->addWidget(divider);
    button(QStringLiteral("list.bullet"), L10n::t(QStringLiteral("pe.rt.list")), [this] { insertBullet(); });
    button(QStringLiteral("text.alignleft"), L10n::t(QStringLiteral("pe.rt.left")),
           [this] { applyAlignment(Qt::AlignLeft); });
    button(QStringLiteral("text.aligncenter"), L10n::t(QStringLiteral("pe.rt.centre")), [this] { applyAlignment(Qt::AlignHCenter); });
    row->addStretch();
    auto* caption = new QLabel(L10n::t(QStringLiteral("pe.rt.caption")), toolbar);
    caption->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(caption);
    column->addWidget(toolbar);
    column->addWidget(m_text, 1);

    // A change made while the view lacks the focus is still exported, but does not block a later
    // setHtml.
    connect(m_text, &QTextEdit::textChanged, this, [this] {
        if (m_loading)
            return;
        m_editing = m_text->hasFocus();
        exportHTML();
    });
    m_text->installEventFilter(this);
    applyColors();
}

// Any text between angle brackets counts as a tag: "<b>hi</b>" and "a < b > c" match, while "2 <
// 3" and "<>" do not.
bool OrbelRichTextEditor::looksLikeHTML(const QString& text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    return text.contains(tag);
}

// The comparison stops an echo: an owner that hands back the HTML it just received would otherwise
// reload the text and lose the cursor and the undo steps. A value that arrives during editing is
// dropped, not kept for later.
void OrbelRichTextEditor::setHtml(const QString& html)
{
    // While the user edits, the text view is the truth.
    if (m_editing || html == m_lastHTML)
        return;
    load(html);
}

// Leaving the text ends the editing state, so setHtml works again. The event is passed on, as the
// view needs it too.
bool OrbelRichTextEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text && event->type() == QEvent::FocusOut && m_editing) {
        m_editing = false;
        exportHTML();
    }
    return QWidget::eventFilter(watched, event);
}

// m_lastHTML takes the string as given, not as Qt would write it out, so the same string passed
// again is recognised. Text without tags goes in as plain text, which keeps its line breaks; read
// as HTML, they would collapse into spaces.
void OrbelRichTextEditor::load(const QString& html)
{
    m_loading = true;
    m_lastHTML = html;
    if (html.isEmpty())
        m_text->clear();
    else if (looksLikeHTML(html))
        m_text->setHtml(html);
    else
        m_text->setPlainText(html);
    m_loading = false;
    applyColors();
}

// Emits Qt's complete HTML document, so even an emptied text gives a string that is not empty.
void OrbelRichTextEditor::exportHTML()
{
    const QString html = m_text->document()->toHtml();
    if (html == m_lastHTML)
        return;
    // Stored before the signal, so a handler that calls setHtml with the same string returns at
    // once.
    m_lastHTML = html;
    Q_EMIT htmlChanged(html);
}

// Merging sets the weight alone and keeps the other formatting. It applies to the selection or,
// without one, to what is typed next; a second click leaves the text bold.
void OrbelRichTextEditor::applyBold()
{
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    m_text->mergeCurrentCharFormat(format);
}

void OrbelRichTextEditor::applyItalic()
{
    QTextCharFormat format;
    format.setFontItalic(true);
    m_text->mergeCurrentCharFormat(format);
}

// Without a selection the underline flips for the text typed next: on becomes off and off becomes
// on.
void OrbelRichTextEditor::toggleUnderline()
{
    QTextCharFormat format;
    if (m_text->textCursor().hasSelection())
        format.setFontUnderline(true); // a selection is underlined, never cleared
    else
        format.setFontUnderline(!m_text->currentCharFormat().fontUnderline());
    m_text->mergeCurrentCharFormat(format);
}

// Puts a bullet character and a space at the cursor, replacing a selection. It is ordinary text,
// not a Qt list, so a new line does not continue it.
void OrbelRichTextEditor::insertBullet()
{
    m_text->textCursor().insertText(QStringLiteral("\u2022 "));
}

void OrbelRichTextEditor::applyAlignment(Qt::Alignment alignment)
{
    // Every block the selection touches takes the alignment.
    m_text->setAlignment(alignment);
}

// Follows a switch between light and dark. Without the m_coloring check, applyColors could call
// itself again through the change it causes.
void OrbelRichTextEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colouring sets a style sheet, which itself announces changes.
    if (event->type() == QEvent::PaletteChange && !m_coloring)
        applyColors();
}

void OrbelRichTextEditor::applyColors()
{
    m_coloring = true;
    const bool dark = CatalogLook::isDark(this);
    const QColor background = dark ? QColor::fromRgbF(0.065f, 0.09f, 0.14f) : QColor::fromRgbF(0.97f, 0.98f, 0.99f);
    setStyleSheet(QStringLiteral("#richTextEditor{border:1px solid %1;border-radius:10px;}"
                                 "#richTextToolbar{background:%2;border-top-left-radius:10px;border-top-right-radius:10px;}"
                                 "QToolButton{background:%3;border-radius:6px;}")
                      .arg(CatalogLook::css(Hub::lineColor(dark)), CatalogLook::css(Hub::fieldColor(dark)),
                           CatalogLook::css(Hub::panelColor(dark))));
    setAttribute(Qt::WA_StyledBackground);
    // Starts from the view's present palette, so the roles not set here, such as the selection
    // colours, stay as they are.
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Text, dark ? QColor(Qt::white) : QColor(20, 26, 38));
    m_text->setPalette(palette);
    m_coloring = false;
}
