/*
 * Offers tag completions under a plain text editor. Typing goes through the constructor's
 * textChanged handler, which stores the fragment after the last "@" in m_query, rebuilds the rows
 * with refreshPanel and then re-emits the text. Clicking a row calls insert, whose change to the
 * editor runs through that same handler. m_shown holds the rows on display, so refreshPanel can
 * tell when nothing needs rebuilding.
 */
#include "AtTagField.h"

#include "ui/POSChrome.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

AtTagField::AtTagField(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("atTagField"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("atTagEditor"));
    m_editor->setMinimumHeight(76);
    m_editor->setMaximumHeight(110);
    m_editor->setTabChangesFocus(true);
    column->addWidget(m_editor);
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("atTagPanel"));
    const bool dark = POSChrome::isDark();
    m_panel->setStyleSheet(QStringLiteral("#atTagPanel{background:%1;border:1px solid %2;border-radius:8px;}")
                               .arg(POSChrome::css(POSChrome::tileFill(dark)), POSChrome::css(POSChrome::panelBorder(dark))));
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(0, 0, 0, 0);
    m_panelLayout->setSpacing(0);
    column->addWidget(m_panel);
    m_panel->hide();
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // The query is stored before refreshPanel, which filters by it, and listeners hear of the
        // text last, when the panel already matches it.
        m_query = currentAtQuery(m_editor->toPlainText()).value_or(QString());
        refreshPanel();
        Q_EMIT textChanged(m_editor->toPlainText());
    });
}

std::optional<QString> AtTagField::currentAtQuery(const QString& text)
{
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    const QString fragment = text.mid(at + 1);
    // A space or comma ends the tag: "hola @cli" gives "cli", "hola @cli " gives none. A bare "@"
    // gives an empty fragment, which still counts as a query and lists the tags unfiltered.
    if (fragment.contains(QLatin1Char(' ')) || fragment.contains(QLatin1Char(',')))
        return std::nullopt;
    return fragment;
}

QStringList AtTagField::filtered(const QStringList& tags, const QString& query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return tags;
    QStringList out;
    for (const QString& tag : tags) {
        if (tag.toLower().contains(q))
            out << tag;
    }
    return out;
}

QString AtTagField::inserted(const QString& text, const QString& tag)
{
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    return (at < 0 ? text : text.left(at)) + tag + QLatin1Char(' ');
}

QString AtTagField::text() const
{
    return m_editor->toPlainText();
}

void AtTagField::setText(const QString& text)
{
    if (m_editor->toPlainText() == text)
        return;
    // The blocker keeps the constructor's handler from running, so a caller that sets the text
    // gets no textChanged back; the panel is therefore refreshed by hand.
    const QSignalBlocker block(m_editor);
    m_editor->setPlainText(text);
    m_editor->moveCursor(QTextCursor::End);
    refreshPanel();
}

void AtTagField::setTags(const QStringList& tags)
{
    if (tags == m_tags)
        return;
    m_tags = tags;
    refreshPanel();
}

void AtTagField::setPlaceholder(const QString& placeholder)
{
    m_placeholder = placeholder;
    m_editor->setPlaceholderText(placeholder);
}

QStringList AtTagField::suggestions() const
{
    return m_shown;
}

bool AtTagField::panelVisible() const
{
    return !m_panel->isHidden();
}

// The trailing space added by inserted closes the panel, since currentAtQuery accepts no fragment
// with a space in it. setPlainText fires the editor's handler, so textChanged goes out before the
// cursor moves to the end.
void AtTagField::insert(const QString& tag)
{
    m_editor->setPlainText(inserted(m_editor->toPlainText(), tag));
    m_editor->moveCursor(QTextCursor::End);
    m_query.clear();
    refreshPanel();
}

void AtTagField::refreshPanel()
{
    const bool open = !m_tags.isEmpty() && currentAtQuery(m_editor->toPlainText()).has_value();
    QStringList shown;
    if (open) {
        shown = filtered(m_tags, m_query).mid(0, 8);
        if (shown.isEmpty())
            shown << QStringLiteral("Sin etiqueta");
    }
    m_panel->setVisible(open);
    // With the same rows as before, the buttons are kept. A closed panel has an empty list and an
    // open one never does, so opening or closing goes on to the rebuild.
    if (shown == m_shown)
        return;
    m_shown = shown;
    while (QLayoutItem* item = m_panelLayout->takeAt(0)) {
        // A clicked button may be the one going away: delete it later.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (!open)
        return;
    if (filtered(m_tags, m_query).isEmpty()) {
        auto* none = new QLabel(QStringLiteral("Sin etiqueta"), m_panel);
        none->setContentsMargins(8, 8, 8, 8);
        none->setForegroundRole(QPalette::PlaceholderText);
        m_panelLayout->addWidget(none);
        return;
    }
    for (const QString& tag : shown) {
        auto* row = new QPushButton(m_panel);
        row->setObjectName(QStringLiteral("tagSuggestion"));
        row->setFlat(true);
        row->setAutoDefault(false);
        row->setText(QStringLiteral("@") + tag);
        row->setAccessibleName(tag);
        row->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:6px 10px;border:none;}"));
        // The tag is captured by value because the loop's reference is gone by the time of a
        // click.
        connect(row, &QPushButton::clicked, this, [this, tag] { insert(tag); });
        m_panelLayout->addWidget(row);
    }
}
