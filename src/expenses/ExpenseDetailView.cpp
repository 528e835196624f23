/*
 * Builds a scrolling page for one expense: figures, information cards, notes, payments and
 * attachments. The data comes as a parsed row and as raw JSON, which supplies what the row lacks.
 * setExpense() brings new data and changeEvent() a new palette; both end in rebuild(), which makes
 * a whole new page instead of updating labels. Small readers turn raw fields into text for it.
 * Attachment tiles carry a position, and eventFilter() turns a click or key on one into
 * openPreview() with that position, so tiles and preview sources must be listed in the same order.
 */
#include "expenses/ExpenseDetailView.h"
#include "ui/ScreenText.h"

#include "expenses/ExpensesListModel.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/LocalPhotoUpload.h"
#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"
#include "ui/PaymentMethodArt.h"
#include "ui/PlainText.h"
#include "ui/RemoteImage.h"
#include "ui/RepairPhotoLightbox.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A label wraps only between words: a long run without a break (a pasted
// link, 100 KB of one character from the server) would widen the page and
// push the figures off the screen. A zero-width space every so often in such
// a run lets it wrap anywhere and changes nothing that is seen.
QString breakableAnywhere(const QString& text)
{
    constexpr int kLongestRun = 60;
    QString out;
    // Room for the text and its breaks, at most one per 60 characters: 130 characters reserve 132.
    out.reserve(text.size() + text.size() / kLongestRun);
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        // The break goes in before the character that would be the 61st, and that character starts
        // the next run, hence 1 and not 0. A run of 130 gets two breaks, before its 61st and 121st
        // characters; a run of 60 gets none.
        if (run > kLongestRun) {
            out.append(QChar(0x200B));
            run = 1;
        }
        out.append(c);
    }
    return out;
}

// Base tones. The figure tiles pass green and orange through Contrast::readableOn() before using
// them for text; red tints the PDF icon as it is.
const QColor green = QColor(52, 199, 89);
const QColor orange = QColor(255, 149, 0);
const QColor red = QColor(255, 59, 48);

// The optional keeps "no text to be had" apart from an empty text, so each caller picks its own
// fallback: an empty string through value_or(), or a skipped name part in personName().
std::optional<QString> textOf(const QJsonObject& object, const char* key)
{
    return JSONValue::toString(object.value(QLatin1String(key)));
}

QLabel* headline(const QString& text, QWidget* parent)
{
    auto* label = PlainText::apply(new QLabel(parent));
    label->setText(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

ExpenseDetailView::ExpenseDetailView(const RemoteExpense& row, const QJsonObject& raw, QWidget* parent)
    : QScrollArea(parent)
    , m_row(row)
    , m_raw(raw)
{
    setObjectName(QStringLiteral("expenseDetail"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Must exist before rebuild(), which ends by handing it the sources. As a child of the scroll
    // area and not of the page, it outlives every page that rebuild() replaces.
    m_preview = new RepairPhotoLightbox(this);
    rebuild();
}

void ExpenseDetailView::setExpense(const RemoteExpense& row, const QJsonObject& raw)
{
    // Equal data leaves the page alone: a rebuild would delete its widgets, and with them the
    // keyboard focus on a tile and any text selected for copying. The raw object is compared
    // whole.
    if (row.id == m_row.id && raw == m_raw && row.refNo == m_row.refNo && JSONValue::sameAmount(row.total, m_row.total)
        && JSONValue::sameAmount(row.paid, m_row.paid) && row.title == m_row.title && row.paymentStatus == m_row.paymentStatus)
        return;
    m_row = row;
    m_raw = raw;
    rebuild();
}

std::optional<int> ExpenseDetailView::previewIndex() const
{
    return m_preview->index();
}

// `position` is a tile's previewIndex, which is also its place in the source list that rebuild()
// gives the lightbox.
void ExpenseDetailView::openPreview(int position)
{
    m_preview->setIndex(position);
}

bool ExpenseDetailView::eventFilter(QObject* watched, QEvent* event)
{
    // Only attachment tiles are given this property; for other watched objects it is an invalid
    // QVariant. QScrollArea also filters its own page widget, to follow its size changes, so
    // whatever is not handled here has to go on to the base class.
    const QVariant position = watched->property("previewIndex");
    if (position.isValid()) {
        const bool clicked = event->type() == QEvent::MouseButtonRelease;
        bool pressed = false;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            pressed = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
        }
        // Returning true ends the event here, so neither the tile nor its parents handle the same
        // click or key again.
        if (clicked || pressed) {
            openPreview(position.toInt());
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void ExpenseDetailView::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // Colours are worked out during rebuild() and then fixed in style sheets, palettes and tinted
    // pixmaps, so a switch between light and dark needs a new page. Without m_page nothing has
    // been built yet and there is nothing to recolour.
    if (event->type() == QEvent::PaletteChange && m_page)
        rebuild();
}

QString ExpenseDetailView::shown(const QString& value)
{
    // Only a truly empty text becomes the dash; a text of blanks is passed through.
    return value.isEmpty() ? QStringLiteral("—") : value;
}

// Reads a person given either as plain text or as an object. A text of blanks counts as no name,
// while any other text is returned untrimmed. An object gives its first full-name field, else
// first and last name joined by a space; a part without a value is left out before joining, so it
// adds no stray space. Null, numbers and arrays give an empty name.
QString ExpenseDetailView::personName(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().trimmed().isEmpty() ? QString() : value.toString();
    if (!value.isObject())
        return {};
    const QJsonObject person = value.toObject();
    if (const std::optional<QString> name = JSONValue::firstText(person, {"user_full_name", "display_name", "name"}))
        return *name;
    QStringList parts;
    for (const char* key : {"first_name", "last_name"}) {
        if (const std::optional<QString> part = textOf(person, key))
            parts << *part;
    }
    return parts.join(QLatin1Char(' '));
}

// Person fields are tried first, created_by_user before added_by, and one without a usable name
// falls through to the next. The flat name fields come last. The result is empty when none of them
// gives a name.
QString ExpenseDetailView::addedBy(const QJsonObject& raw)
{
    for (const char* key : {"created_by_user", "added_by"}) {
        const QString name = personName(raw.value(QLatin1String(key)));
        if (!name.isEmpty())
            return name;
    }
    return JSONValue::firstText(raw, {"created_by_name", "added_by_name"}).value_or(QString());
}

QString ExpenseDetailView::recurText(const QJsonObject& raw)
{
    // A missing or unreadable interval counts as 1.
    const qint64 interval = JSONValue::toInt(raw.value(QStringLiteral("recur_interval"))).value_or(1);
    const QString unit = textOf(raw, "recur_interval_type").value_or(QString());
    // Only these three units are joined into a translation key, so a unit the server invents never
    // becomes a key of its own. An interval of 3 with "months" looks up exd.every.months for the
    // count 3; 2 with "weeks" skips the lookup and gives "2 weeks".
    for (const char* known : {"days", "months", "years"}) {
        if (unit == QLatin1String(known))
            return L10n::count(QStringLiteral("exd.every.") + unit, interval);
    }
    return QString::number(interval) + QLatin1Char(' ') + unit;
}

QString ExpenseDetailView::paymentMethod(const QJsonObject& line)
{
    // The program's one reading of a payment's method: the server's label,
    // else the code's own name, in the chosen language.
    const QString code = JSONValue::firstText(line, {"method", "payment_method"}).value_or(QString());
    const QString label = PaymentMethodArt::shownLabel(code, PaymentMethodArt::displayName(code, line));
    // A label of blanks alone counts as none and gives way to the general word; any other label is
    // returned untrimmed.
    return label.trimmed().isEmpty() ? L10n::t(QStringLiteral("common.pay")) : label;
}

// Borrows the list model's wording, so the list and this page name a status alike.
QString ExpenseDetailView::statusWord(const QString& status)
{
    return ExpensesListModel::statusWord(status);
}

// Gives the trimmed address when it is a web address or a plain relative path, else nothing.
// "uploads/a.png" passes. "C:/a.png" is refused because QUrl reads "c" as its scheme, and
// "a/../b.png" because of its dots. The two dots are looked for anywhere in the text, not only
// between slashes, so "a..b.png" is refused too.
std::optional<QString> ExpenseDetailView::serverImageAddress(const QString& url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl parsed(trimmed);
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return trimmed;
    // A server-relative path; absolute paths, "~", "file:" and other schemes
    // would name files of this computer.
    if (scheme.isEmpty() && !trimmed.startsWith(QLatin1Char('/')) && !trimmed.startsWith(QLatin1Char('~'))
        && !trimmed.startsWith(QLatin1Char('\\')) && !trimmed.contains(QLatin1String("..")))
        return trimmed;
    return std::nullopt;
}

void ExpenseDetailView::rebuild()
{
    // setWidget() deletes the page it replaces.
    const bool dark = OrbelSurface::isDark(this);
    // Has no parent until setWidget() takes it over at the end. Up to then the old page stays in
    // the scroll area, while m_page already names the new one, which the helpers below use as
    // parent.
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("expenseDetailPage"));
    m_page->setAutoFillBackground(true);
    QPalette background = m_page->palette();
    background.setColor(QPalette::Window, OrbelSurface::pageBackground(dark));
    m_page->setPalette(background);
    // HexArgb keeps the alpha of both colours, which the style sheet reads as #AARRGGBB. The rule
    // matches by object name, so the figure tiles, which share the name expenseCard, get the same
    // look as the cards.
    const QString cardStyle = QStringLiteral("#expenseCard{background:%1;border:1px solid %2;border-radius:12px;}")
                                  .arg(OrbelSurface::sectionCardFill(dark).name(QColor::HexArgb),
                                       OrbelSurface::sectionCardBorder(dark).name(QColor::HexArgb));
    m_page->setStyleSheet(cardStyle);
    auto* column = new QVBoxLayout(m_page);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);

    // Header: reference, title, "Editar".
    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    // Every text from the server is shown as written (PlainText), never as markup.
    auto* ref = PlainText::apply(new QLabel(m_page));
    ref->setText(m_row.refNo);
    ref->setObjectName(QStringLiteral("expenseRef"));
    QFont big = ref->font();
    big.setPointSizeF(20);
    big.setBold(true);
    ref->setFont(big);
    auto* subtitle = PlainText::apply(new QLabel(m_page));
    subtitle->setText(m_row.title.isEmpty() ? L10n::t(QStringLiteral("exd.expense")) : m_row.title);
    subtitle->setObjectName(QStringLiteral("expenseSubtitle"));
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    names->addWidget(ref);
    names->addWidget(subtitle);
    header->addLayout(names);
    header->addStretch(1);
    // A white pencil on the teal button, as its word.
    auto* edit = new QPushButton(QIcon(Icons::tinted(QStringLiteral("pencil"), 14, Qt::white, devicePixelRatioF())),
                                 L10n::t(QStringLiteral("common.edit")), m_page);
    edit->setObjectName(QStringLiteral("expenseEdit"));
    edit->setMinimumHeight(36);
    edit->setCursor(Qt::PointingHandCursor);
    edit->setStyleSheet(QStringLiteral(
        "QPushButton{color:white;font-weight:600;border:none;border-radius:18px;padding:0 16px;"
        "background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 rgb(20,97,107));}")
                            .arg(OrbelSurface::accent().name()));
    // The button is deleted with its page and takes this connection along, so repeated rebuilds do
    // not pile up connections.
    connect(edit, &QPushButton::clicked, this, &ExpenseDetailView::editRequested);
    header->addWidget(edit);
    column->addLayout(header);

    // Makes an empty card with icon, heading and line, and returns the frame with its inner box.
    // The caller fills the box and must also add the frame to a layout, as nothing here places it
    // on the page.
    const auto card = [this, dark](const QString& title, const QString& icon, const QString& name) {
        auto* frame = new QWidget(m_page);
        frame->setObjectName(QStringLiteral("expenseCard"));
        frame->setAttribute(Qt::WA_StyledBackground);
        // The cards share the object name the style sheet needs, so this property is what tells
        // them apart.
        frame->setProperty("cardName", name);
        auto* box = new QVBoxLayout(frame);
        box->setContentsMargins(15, 15, 15, 15);
        box->setSpacing(10);
        auto* label = new QHBoxLayout;
        auto* mark = new QLabel(frame);
        // Thin line icons: their soft edges read fainter than their colour,
        // so they are tinted as strongly as text.
        mark->setPixmap(Icons::tinted(
            icon, 16, Contrast::readableOn(OrbelSurface::accent(), OrbelSurface::sectionCardFill(dark), Contrast::kText),
            devicePixelRatioF()));
        auto* heading = headline(title, frame);
        QPalette tone = heading->palette();
        tone.setColor(QPalette::WindowText,
                      Contrast::readableOn(OrbelSurface::accent(), OrbelSurface::sectionCardFill(dark), Contrast::kText + 0.2));
        heading->setPalette(tone);
        label->addWidget(mark);
        label->addWidget(heading, 1);
        box->addLayout(label);
        auto* line = new QFrame(frame);
        line->setFrameShape(QFrame::HLine);
        box->addWidget(line);
        return std::pair{frame, box};
    };
    // `key` names the value's label for the tests and tools, whatever the language.
    const auto kv = [](QVBoxLayout* box, const QString& key, const QString& caption, const QString& value) {
        // The labels start without a parent. Adding the finished row to the card's box at the end
        // makes them children of the card, which then owns them.
        auto* row = new QHBoxLayout;
        auto* k = new QLabel(caption);
        k->setForegroundRole(QPalette::PlaceholderText);
        auto* v = PlainText::apply(new QLabel);
        v->setText(shown(value));
        v->setObjectName(QStringLiteral("kv_") + key);
        v->setAlignment(Qt::AlignRight | Qt::AlignTop);
        v->setWordWrap(true);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(k, 0, Qt::AlignTop);
        row->addStretch(1);
        row->addWidget(v, 1);
        box->addLayout(row);
    };

    // Figures.
    auto* figures = new QHBoxLayout;
    figures->setSpacing(12);
    // Unlike card(), this places its frame itself, in the figures row. Equal stretch shares the
    // width evenly among the tiles, and their order is the order of the calls below.
    const auto tile = [&](const QString& title, const QString& value, const QColor& tone, const QString& name) {
        auto* frame = new QWidget(m_page);
        frame->setObjectName(QStringLiteral("expenseCard"));
        frame->setAttribute(Qt::WA_StyledBackground);
        auto* box = new QVBoxLayout(frame);
        box->setContentsMargins(14, 14, 14, 14);
        box->setSpacing(4);
        auto* caption = new QLabel(title.toUpper(), frame);
        QFont small = caption->font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        small.setBold(true);
        caption->setFont(small);
        caption->setForegroundRole(QPalette::PlaceholderText);
        auto* number = headline(shown(value), frame);
        number->setObjectName(name);
        // An invalid colour, as the category tile passes, leaves the value in the normal text
        // colour.
        if (tone.isValid()) {
            QPalette p = number->palette();
            // Darkened (or lightened) until it reads 4.5:1 on the card.
            p.setColor(QPalette::WindowText,
                       Contrast::readableOn(tone, OrbelSurface::sectionCardFill(dark), Contrast::kText + 0.2));
            number->setPalette(p);
        }
        box->addWidget(caption);
        box->addWidget(number);
        figures->addWidget(frame, 1);
    };
    tile(L10n::t(QStringLiteral("common.total")), ExpensesListModel::money(m_row.total), OrbelSurface::accent(),
         QStringLiteral("figureTotal"));
    tile(L10n::t(QStringLiteral("common.paid")), ExpensesListModel::money(m_row.paid), green, QStringLiteral("figurePaid"));
    // The amount due is worked out from the same two row figures shown beside it, not read from
    // the raw JSON.
    tile(L10n::t(QStringLiteral("common.due")), ExpensesListModel::money(DisplayFormat::dueOf(m_row.total, m_row.paid)), orange,
         QStringLiteral("figureDue"));
    tile(L10n::t(QStringLiteral("exd.category")), m_row.category, QColor(), QStringLiteral("figureCategory"));
    column->addLayout(figures);

    // Information cards.
    auto* info = new QHBoxLayout;
    info->setSpacing(14);
    {
        auto [frame, box] = card(L10n::t(QStringLiteral("exd.info")), QStringLiteral("info.circle"), QStringLiteral("info"));
        kv(box, QStringLiteral("Referencia"), L10n::t(QStringLiteral("exd.reference")), m_row.refNo);
        kv(box, QStringLiteral("Título"), L10n::t(QStringLiteral("exd.title")), m_row.title);
        kv(box, QStringLiteral("Categoría"), L10n::t(QStringLiteral("exd.category")), m_row.category);
        kv(box, QStringLiteral("Subcategoría"), L10n::t(QStringLiteral("exd.subcategory")), m_row.subCategory);
        kv(box, QStringLiteral("Pagado a"), L10n::t(QStringLiteral("exd.paidTo")), m_row.paymentTo);
        box->addStretch(1);
        // Aligned to the top, a card keeps its own height instead of being stretched to that of
        // the tallest one in the row.
        info->addWidget(frame, 1, Qt::AlignTop);
    }
    {
        auto [frame, box] =
            card(L10n::t(QStringLiteral("exd.assignment")), QStringLiteral("person.crop.circle"), QStringLiteral("assignment"));
        // expense_for and contact go through personName(), so either a bare name or a person
        // object will do.
        kv(box, QStringLiteral("Gasto para"), L10n::t(QStringLiteral("exd.expenseFor")), personName(m_raw.value(QStringLiteral("expense_for"))));
        kv(box, QStringLiteral("Contacto"), L10n::t(QStringLiteral("exd.contact")), personName(m_raw.value(QStringLiteral("contact"))));
        kv(box, QStringLiteral("Agregado por"), L10n::t(QStringLiteral("exd.addedBy")), addedBy(m_raw));
        kv(box, QStringLiteral("Estado"), L10n::t(QStringLiteral("exd.status")), statusWord(m_row.paymentStatus));
        box->addStretch(1);
        info->addWidget(frame, 1, Qt::AlignTop);
    }
    {
        auto [frame, box] =
            card(L10n::t(QStringLiteral("exd.place")), QStringLiteral("building.2"), QStringLiteral("place"));
        // The row's own location wins and the raw location_name only fills in when that is empty;
        // with neither, kv() shows the dash.
        kv(box, QStringLiteral("Sucursal"), L10n::t(QStringLiteral("buyd.branch")),
           m_row.location.isEmpty() ? textOf(m_raw, "location_name").value_or(QString()) : m_row.location);
        kv(box, QStringLiteral("Fecha"), L10n::t(QStringLiteral("buyd.date")), DisplayFormat::dateText(m_row.date));
        kv(box, QStringLiteral("Tipo"), L10n::t(QStringLiteral("exd.kind")),
           L10n::t(m_row.isRefund ? QStringLiteral("exd.refund") : QStringLiteral("exd.expense")));
        // The raw interval is read only for a recurring row, so interval fields left on a one-time
        // expense are not shown.
        kv(box, QStringLiteral("Recurrente"), L10n::t(QStringLiteral("exd.recurring")),
           m_row.isRecurring ? recurText(m_raw) : L10n::t(QStringLiteral("exd.no")));
        box->addStretch(1);
        info->addWidget(frame, 1, Qt::AlignTop);
    }
    column->addLayout(info);

    // Notes: a note of blanks still counts.
    if (const std::optional<QString> notes = textOf(m_raw, "additional_notes"); notes && !notes->isEmpty()) {
        auto [frame, box] = card(L10n::t(QStringLiteral("buyd.notes")), QStringLiteral("note.text"), QStringLiteral("notes"));
        auto* text = PlainText::apply(new QLabel(frame));
        // Cut to what a screen shows (the whole to copy), then made breakable.
        ScreenText::show(text, *notes);
        // Reads the text back from the label, not from *notes, so the cut made just before is
        // kept. Breaking *notes here would put the whole long text back on the page.
        text->setText(breakableAnywhere(text->text()));
        text->setObjectName(QStringLiteral("expenseNotes"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->addWidget(text);
        column->addWidget(frame);
    }

    // Payments.
    {
        auto [frame, box] = card(L10n::t(QStringLiteral("buy.paymentsCard")), QStringLiteral("creditcard"), QStringLiteral("payments"));
        const QList<QJsonObject> lines = ExpensesController::paymentLines(m_raw);
        // Without payments the card still appears, with this line in it, and the loop below has
        // nothing to do.
        if (lines.isEmpty()) {
            auto* none = new QLabel(L10n::t(QStringLiteral("buyd.noPayments")), frame);
            none->setObjectName(QStringLiteral("expenseNoPayments"));
            none->setForegroundRole(QPalette::PlaceholderText);
            box->addWidget(none);
        }
        for (const QJsonObject& line : lines) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 5, 0, 5);
            auto* mark = new QLabel(frame);
            mark->setPixmap(Icons::tinted(QStringLiteral("creditcard.fill"), 16,
                                          Contrast::readableOn(OrbelSurface::accent(), OrbelSurface::sectionCardFill(dark),
                                                               Contrast::kText),
                                          devicePixelRatioF()));
            auto* texts = new QVBoxLayout;
            auto* method = PlainText::apply(new QLabel(frame));
            method->setText(paymentMethod(line));
            method->setObjectName(QStringLiteral("paymentMethod"));
            auto* when = PlainText::apply(new QLabel(frame));
            when->setText(DisplayFormat::dateText(textOf(line, "paid_on").value_or(QString())));
            when->setForegroundRole(QPalette::PlaceholderText);
            texts->addWidget(method);
            texts->addWidget(when);
            // An amount that cannot be read is handed on as NaN and not as 0, which would pass for
            // a real payment of nothing.
            auto* amount =
                headline(ExpensesListModel::money(JSONValue::toAmount(line.value(QStringLiteral("amount"))).value_or(qQNaN())), frame);
            amount->setObjectName(QStringLiteral("paymentAmount"));
            row->addWidget(mark);
            row->addLayout(texts);
            row->addStretch(1);
            row->addWidget(amount);
            box->addLayout(row);
        }
        column->addWidget(frame);
    }

    // Attachments: server media, then the phone uploads kept on this computer.
    const QList<QJsonObject> media = ExpensesController::mediaItems(m_raw);
    // Parallel lists: entry n of both belongs to the tile whose previewIndex is n. Each tile added
    // below must add one entry to each, even when it has no usable address, or later tiles would
    // open the wrong picture.
    QStringList sources;
    QStringList titles;
    QList<LocalPhotoUpload> uploads;
    // An expense the server does not know yet has no uploads bound to it.
    if (m_row.id >= 1)
        uploads = AppDatabase::shared().expenseAttachments(m_row.id);
    // No attachments of either kind means no card, but the empty lists still reach the lightbox at
    // the end, so sources of an earlier expense do not linger.
    if (!media.isEmpty() || !uploads.isEmpty()) {
        auto [frame, box] = card(L10n::t(QStringLiteral("exd.attachments")), QStringLiteral("paperclip"), QStringLiteral("attachments"));
        auto* strip = new QHBoxLayout;
        strip->setSpacing(12);
        // One counter runs through both loops: two server items and one upload get 0, 1 and 2.
        int position = 0;
        const auto addTile = [&](QWidget* image, const QString& name, const QString& tooltip) {
            auto* cell = new QVBoxLayout;
            cell->setSpacing(6);
            image->setToolTip(tooltip);
            // A click, or Return on the focused tile, shows it large.
            image->setProperty("previewIndex", position++);
            image->setCursor(Qt::PointingHandCursor);
            // Labels take no keyboard focus by default; without this the Return, Enter and Space
            // handling in eventFilter() would not be reached.
            image->setFocusPolicy(Qt::StrongFocus);
            image->installEventFilter(this);
            cell->addWidget(image);
            auto* caption = PlainText::apply(new QLabel(frame));
            caption->setObjectName(QStringLiteral("attachmentName"));
            caption->setFixedWidth(118);
            // Elided to the width of the tile, so a long file name cannot spread the strip. The
            // full name goes to the lightbox through `titles`.
            caption->setText(caption->fontMetrics().elidedText(name, Qt::ElideRight, 118));
            cell->addWidget(caption);
            strip->addLayout(cell);
        };
        for (const QJsonObject& item : media) {
            auto* image = new RemoteImage(118, frame);
            image->setObjectName(QStringLiteral("serverAttachment"));
            // Fields in order of preference. With none of them the empty text gives no address,
            // yet the tile is still made and keeps its place in the numbering.
            const QString url = JSONValue::firstText(item, {"display_url", "url", "display_path"}).value_or(QString());
            const std::optional<QString> address = serverImageAddress(url);
            image->setUrlString(address);
            const QString name = JSONValue::firstText(item, {"display_name", "file_name"}).value_or(L10n::t(QStringLiteral("exd.attachment")));
            addTile(image, name, L10n::t(QStringLiteral("exd.viewLarge")));
            // An address that names a file of this computer shows the
            // failure placeholder, large as small.
            sources << address.value_or(QString());
            titles << name;
        }
        for (const LocalPhotoUpload& upload : std::as_const(uploads)) {
            QWidget* image = nullptr;
            // Any type containing "pdf" gets a document icon instead of a picture. It takes a
            // preview position like the rest, so the tiles after it keep matching their sources.
            if (upload.mimeType.contains(QLatin1String("pdf"))) {
                auto* document = new QLabel(frame);
                document->setFixedSize(118, 118);
                document->setAlignment(Qt::AlignCenter);
                document->setStyleSheet(QStringLiteral("background:rgba(255,59,48,31);border-radius:6px;"));
                document->setPixmap(Icons::tinted(QStringLiteral("doc.richtext.fill"), 40, red, devicePixelRatioF()));
                image = document;
            } else {
                // Read as every picture is: off the main thread, only a
                // regular file among the program's own unsent photos, within
                // the size and pixel limits. A pipe or a huge file named
                // there cannot hold or bloat the window.
                auto* picture = new RemoteImage(118, frame);
                picture->setUrlString(upload.localPath);
                image = picture;
            }
            image->setObjectName(QStringLiteral("localAttachment"));
            const QString name = upload.originalName.isEmpty() ? L10n::t(QStringLiteral("exd.attachment")) : upload.originalName;
            addTile(image, name, QString());
            // Goes in without serverImageAddress(), which is meant for addresses from the server
            // and refuses absolute paths.
            sources << upload.localPath;
            titles << name;
        }
        strip->addStretch(1);
        box->addLayout(strip);
        column->addWidget(frame);
    }
    column->addStretch(1);
    // The scroll area owns the page from here on. Qt wants a widget's layout in place before
    // setWidget(), so this comes after all the content.
    setWidget(m_page);
    // Keeps the open preview on the same position (closed when it is gone).
    m_preview->setSources(sources, titles);
    // The lightbox shares its parent with the viewport that holds the page, so it is put back on
    // top to cover it.
    m_preview->raise();
}
