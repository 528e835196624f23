/*
 * A note editor that suggests tags once the user types "@". Each edit passes through edited(),
 * which takes the text after the last "@" as the query, opens or closes the popover and then emits
 * textChanged. Picking a row replaces the "@" and the query with the tag by setting the editor's
 * text, which leads through edited() again and closes the popover. The static helpers work on
 * plain strings and hold no state. The widget paints its own card and border, and the editor on
 * top is transparent.
 */
#include "RepairTagField.h"

#include "RepairPopover.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextDocument>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// As the header popovers space their symbol and title.
constexpr int kHeaderGap = 10;

// A rule between rows, none under the last: the popover's outline closes
// the list there.
class TagRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class paints the row first, so the line lies over its background. The last row is
    // told by its position in the model, which holds just the rows on offer.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.row() + 1 >= index.model()->rowCount())
            return;
        // The view uses one painter for all its rows, so the pen is put back before the next one
        // is drawn.
        painter->save();
        painter->setPen(QColor(128, 128, 128, 64));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

// The starting text is set before textChanged is connected, so building the field emits nothing;
// the placeholder's first visibility is therefore set by hand.
RepairTagField::RepairTagField(const QString& text, const QStringList& tags, const QString& placeholder, int minHeight,
                               QWidget* parent)
    : QWidget(parent)
    , m_tags(tags)
{
    setMinimumHeight(minHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("tagEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    // Without this and the transparent style below, the editor would cover the card that
    // paintEvent draws.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;}"));
    m_editor->setPlainText(text);
    layout->addWidget(m_editor);
    // Drawn over the editor while the note is empty; clicks pass through.
    m_placeholder = new QLabel(placeholder, this);
    m_placeholder->setObjectName(QStringLiteral("tagPlaceholder"));
    m_placeholder->setForegroundRole(QPalette::PlaceholderText);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->adjustSize();
    m_placeholder->setVisible(text.isEmpty());
    connect(m_editor, &QPlainTextEdit::textChanged, this, &RepairTagField::edited);
    // The placeholder follows where the editor's text area is laid out.
    m_editor->viewport()->installEventFilter(this);

    // The header row and the line have to stay items 0 and 1 of the popover's column, because
    // refreshPopover measures them by index.
    m_popover = new RepairPopover(this, false);
    m_popover->setObjectName(QStringLiteral("tagPopover"));
    m_popover->setFixedWidth(390);
    auto* column = new QVBoxLayout(m_popover);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(kHeaderGap);
    auto* tagIcon = new QLabel(m_popover);
    tagIcon->setObjectName(QStringLiteral("tagPopoverIcon"));
    tagIcon->setPixmap(Icons::tinted(QStringLiteral("tag"), 14, OrbelSurface::ink(OrbelSurface::isDark(this)), devicePixelRatioF()));
    header->addWidget(tagIcon);
    auto* title = new QLabel(L10n::t(QStringLiteral("repair.tags.title")), m_popover);
    title->setObjectName(QStringLiteral("tagPopoverTitle"));
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    header->addWidget(title);
    header->addStretch();
    m_queryLabel = new QLabel(m_popover);
    m_queryLabel->setObjectName(QStringLiteral("tagQuery"));
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(font().pointSizeF() * 0.85);
    m_queryLabel->setFont(mono);
    m_queryLabel->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_queryLabel);
    column->addLayout(header);
    auto* line = new QFrame(m_popover);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    column->addWidget(line);
    m_pages = new QStackedWidget(m_popover);
    m_list = new QListView(m_pages);
    m_list->setObjectName(QStringLiteral("tagList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The list never takes the keyboard focus, so the user can go on typing in the editor to
    // narrow the matches while it is open.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // The transparent border keeps one pixel free at the foot of each row, where TagRowDelegate
    // draws its line.
    m_list->setStyleSheet(QStringLiteral("QListView{background:transparent;}QListView::item{padding:9px 12px;"
                                         "border-bottom:1px solid transparent;}"));
    m_list->setItemDelegate(new TagRowDelegate(m_list));
    m_model = new QStringListModel(m_list);
    m_list->setModel(m_model);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { insert(index.data().toString()); });
    // Page 0 is the list and page 1 the message; refreshPopover switches by these numbers.
    m_pages->addWidget(m_list);
    m_none = new QLabel(m_pages);
    m_none->setObjectName(QStringLiteral("tagNoResults"));
    m_none->setAlignment(Qt::AlignCenter);
    m_none->setWordWrap(true);
    m_none->setForegroundRole(QPalette::PlaceholderText);
    m_none->setContentsMargins(22, 22, 22, 22);
    m_pages->addWidget(m_none);
    column->addWidget(m_pages, 1);
    // The popover is already closing here, so only the flag is cleared and the border repainted;
    // going through showSuggestions would hide it a second time.
    connect(m_popover, &RepairPopover::closedByUser, this, [this] {
        m_showSuggestions = false;
        update();
    });
}

RepairTagField::~RepairTagField() = default;

QString RepairTagField::text() const
{
    return m_editor->toPlainText();
}

// Tags may arrive while the popover is open, in which case it is filled and sized again at once.
// When closed it needs nothing, since showSuggestions refreshes it before opening.
void RepairTagField::setTags(const QStringList& tags)
{
    if (m_tags == tags)
        return;
    m_tags = tags;
    if (m_showSuggestions)
        refreshPopover();
}

// Setting the same text again would send the cursor to the start, drop the undo history and emit
// textChanged, so an owner that echoes the text back changes nothing.
void RepairTagField::setText(const QString& text)
{
    if (text != m_editor->toPlainText())
        m_editor->setPlainText(text);
}

// Returns what follows the last "@", or nullopt when there is no "@" or a space, comma or line
// break has ended the query. "ver @pan" gives "pan", "ver @pan " gives nullopt, and a lone "@"
// gives an empty query, which is not the same as none. The end of the text counts here, not the
// cursor.
std::optional<QString> RepairTagField::currentQuery(const QString& text)
{
    const qsizetype at = text.lastIndexOf(u'@');
    if (at < 0)
        return std::nullopt;
    const QString tail = text.mid(at + 1);
    if (tail.contains(u' ') || tail.contains(u',') || tail.contains(u'\n'))
        return std::nullopt;
    return tail;
}

// Ignores case and matches anywhere in the tag: "TALL" finds "Pantalla". An empty query returns
// the tags as they are, and the given order is kept.
QStringList RepairTagField::filtered(const QStringList& tags, const QString& query)
{
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return tags;
    QStringList out;
    for (const QString& tag : tags) {
        if (tag.toLower().contains(needle))
            out.append(tag);
    }
    return out;
}

// Cuts the text at the last "@" and adds the tag and a space: "ver @pan" with "Pantalla" becomes
// "ver Pantalla ". The "@" goes too, and so does whatever followed it. Text without an "@" comes
// back unchanged.
QString RepairTagField::inserted(const QString& text, const QString& tag)
{
    const qsizetype at = text.lastIndexOf(u'@');
    if (at < 0)
        return text;
    return text.left(at) + tag + u' ';
}

// Estimates 39 pixels a row plus 50, up to 360: three rows give 39 * 3 + 50 = 167, provided
// maxRows allows three. refreshPopover uses only the zero case and measures the real rows
// otherwise.
int RepairTagField::popoverHeight(qsizetype count)
{
    if (count == 0)
        return 89;
    return std::min(360, int(39 * std::min<qsizetype>(count, maxRows) + 50));
}

// Does nothing if the "@" has gone since the list was shown.
void RepairTagField::insert(const QString& tag)
{
    const QString current = text();
    if (current.lastIndexOf(u'@') < 0)
        return;
    const QString next = inserted(current, tag);
    // Runs edited() before it returns, so textChanged goes out from there. The space that
    // inserted() adds ends any query, so the popover closes.
    m_editor->setPlainText(next);
    // setPlainText leaves the cursor at the start; it is moved to the end so that typing goes on
    // after the tag.
    QTextCursor cursor = m_editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_editor->setTextCursor(cursor);
    m_query.clear();
    showSuggestions(false);
}

// The placeholder, the query and the popover are settled before textChanged goes out, so a
// listener finds the field up to date. With m_suggesting off the popover stays shut whatever is
// typed.
void RepairTagField::edited()
{
    const QString current = text();
    m_placeholder->setVisible(current.isEmpty());
    if (const std::optional<QString> query = currentQuery(current); query && m_suggesting) {
        m_query = *query;
        // Without a list the popover says so, rather than "@" opening nothing.
        showSuggestions(true);
    } else {
        showSuggestions(false);
    }
    Q_EMIT textChanged(current);
}

// The content and height are set before popUp(), so the popover opens at its final size. The
// repaint is needed because the border colour follows m_showSuggestions.
void RepairTagField::showSuggestions(bool show)
{
    m_showSuggestions = show;
    if (show) {
        refreshPopover();
        m_popover->popUp();
    } else {
        m_popover->hide();
    }
    update();
}

// Fills the popover for the current query and fits its height to one of three cases: no tags at
// all, none that match, or a list of rows.
void RepairTagField::refreshPopover()
{
    const QStringList matches = filtered();
    m_queryLabel->setText(u'@' + m_query);
    m_model->setStringList(matches.mid(0, maxRows));
    m_pages->setCurrentIndex(matches.isEmpty() ? 1 : 0);
    // Tells an empty tag list apart from a query that finds nothing. The text is set even while
    // the list page is showing, where it is not seen.
    m_none->setText(L10n::t(m_tags.isEmpty() ? QStringLiteral("repair.tags.noList") : QStringLiteral("repair.tags.none")));
    if (m_tags.isEmpty()) {
        m_popover->setFittedHeight(noListHeight);
    } else if (matches.isEmpty()) {
        m_popover->setFittedHeight(popoverHeight(0));
    } else {
        // As tall as its title and its rows: no empty row under the last one.
        QLayout* column = m_popover->layout();
        const int title = column->itemAt(0)->sizeHint().height() + column->itemAt(1)->sizeHint().height();
        // Counts the rows really shown, as the model was cut to maxRows above.
        const int rows = int(std::min<qsizetype>(matches.size(), maxRows));
        const QMargins edge = m_popover->contentsMargins();
        // Row 0 exists because matches is not empty, and its height stands for the others. With a
        // title part of 45, three rows of 36 and no frame or margins, this gives 45 + 108 = 153;
        // longer lists stop at 360 and scroll.
        const int natural =
            edge.top() + title + rows * m_list->sizeHintForRow(0) + 2 * m_list->frameWidth() + edge.bottom();
        m_popover->setFittedHeight(std::min(360, natural));
    }
}

void RepairTagField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePlaceholder();
}

// The viewport can move or change size inside the editor without a resize of this widget, which
// resizeEvent would miss. The event is only observed and goes on to the base class.
bool RepairTagField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placePlaceholder();
    return QWidget::eventFilter(watched, event);
}

// A change of direction need not resize anything, so the placeholder has to be moved from here as
// well.
void RepairTagField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        placePlaceholder();
}

// Aligns the note with the interface direction and puts the placeholder where its first letter
// would be. Called again on each resize, move or change of direction.
void RepairTagField::placePlaceholder()
{
    // The note runs in the interface's direction, as the placeholder does:
    // the editor's document would otherwise start Arabic lines at the left.
    QTextOption option = m_editor->document()->defaultTextOption();
    // In right-to-left text Qt mirrors a plain AlignRight to the left; AlignAbsolute makes it mean
    // the real right side.
    const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft;
    // Setting the option lays the document out again, so this is skipped when nothing differs, as
    // on an ordinary resize.
    if (option.textDirection() != layoutDirection() || option.alignment() != side) {
        option.setTextDirection(layoutDirection());
        option.setAlignment(side);
        m_editor->document()->setDefaultTextOption(option);
    }
    // Where the editor puts the first letter: past its frame, its viewport's
    // offset and the document's margin, from the leading side.
    const QRect viewport(m_editor->viewport()->mapTo(this, QPoint()), m_editor->viewport()->size());
    const int margin = int(m_editor->document()->documentMargin());
    const int top = viewport.top() + margin;
    m_placeholder->adjustSize();
    // QRect::right() is the last pixel inside, so 1 is added to get the edge. With a viewport from
    // 6, 300 wide, a margin of 4 and a label of 100, right() is 305 and x is 306 - 4 - 100 = 202,
    // so the label ends 4 pixels short of the edge at 306.
    const int x = layoutDirection() == Qt::RightToLeft ? viewport.right() + 1 - margin - m_placeholder->width()
                                                       : viewport.left() + margin;
    m_placeholder->move(x, top);
}

// Draws the card behind the transparent editor. The border takes the accent colour while
// suggestions are open, so code that changes m_showSuggestions must also call update().
void RepairTagField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = OrbelSurface::isDark(this);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    p.fillPath(path, OrbelSurface::cardBackground(dark));
    const QColor border = m_showSuggestions ? OrbelSurface::accent() : OrbelSurface::fieldOutline(dark);
    p.setPen(QPen(border, 1));
    p.drawPath(path);
}
