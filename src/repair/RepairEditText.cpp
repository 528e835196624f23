/*
 * Builds a captioned text box whose value belongs to the caller. The constructor nests the plain
 * text editor in a rounded box under its label, then hands all colouring to applyLook(), which
 * runs again when custom colours are set or the palette changes. User input leaves through
 * textEdited(), while setText() feeds text in and holds m_updating so that its own change is not
 * reported back.
 */
#include "repair/RepairEditText.h"

#include "repair/RepairRoundedBox.h"
#include "ui/OrbelSurface.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

RepairEditText::RepairEditText(const QString& name, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    m_label = new QLabel(name, this);
    m_label->setObjectName(QStringLiteral("editTextLabel"));
    QFont caption = m_label->font();
    caption.setPixelSize(11);
    caption.setWeight(QFont::DemiBold);
    m_label->setFont(caption);
    column->addWidget(m_label);

    m_box = new RepairRoundedBox(9, this);
    auto* inner = new QVBoxLayout(m_box);
    inner->setContentsMargins(7, 7, 7, 7);
    m_editor = new QPlainTextEdit(m_box);
    m_editor->setObjectName(QStringLiteral("editTextEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setAccessibleName(name);
    m_editor->setTabChangesFocus(true);
    // The editor and its viewport paint no background, so the rounded box's fill and corners show
    // through.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;}"));
    // The box is 68 pixels high and its layout takes 7 above and 7 below, which leaves 54 for the
    // editor.
    m_editor->setMinimumHeight(68 - 14);
    m_editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    inner->addWidget(m_editor);
    m_box->setMinimumHeight(68);
    column->addWidget(m_box);

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating)
            Q_EMIT textEdited(m_editor->toPlainText());
    });
    applyLook();
}

QString RepairEditText::text() const
{
    return m_editor->toPlainText();
}

void RepairEditText::setText(const QString& text)
{
    // setPlainText() would reset the cursor and the undo history, so a caller that echoes
    // textEdited() back must end here.
    if (m_editor->toPlainText() == text)
        return;
    // textChanged fires inside setPlainText(), so the flag has to be up before the call and down
    // right after it.
    m_updating = true;
    m_editor->setPlainText(text);
    m_updating = false;
}

void RepairEditText::setColors(const QColor& fill, const QColor& outline)
{
    m_fill = fill;
    m_outline = outline;
    applyLook();
}

QColor RepairEditText::barColor(bool dark)
{
    return OrbelSurface::cardBackground(dark);
}

QColor RepairEditText::outlineColor(bool dark)
{
    return OrbelSurface::sectionCardBorder(dark);
}

void RepairEditText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

void RepairEditText::applyLook()
{
    const bool dark = OrbelSurface::isDark(QApplication::palette());
    // Fill and outline fall back separately: an invalid QColor, the initial state of both, picks
    // the scheme's default for that one alone.
    m_box->setColors(m_fill.isValid() ? m_fill : barColor(dark), m_outline.isValid() ? m_outline : outlineColor(dark));
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText, OrbelSurface::secondaryText(dark));
    m_label->setPalette(labelPalette);
    QPalette editorPalette = m_editor->palette();
    editorPalette.setColor(QPalette::Text, OrbelSurface::ink(dark));
    m_editor->setPalette(editorPalette);
}

RepairEditText* editText(const QString& name, QWidget* parent)
{
    return new RepairEditText(name, parent);
}
