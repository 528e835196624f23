/*
 * Shows the selected purchase as a scrolling column of cards, made anew on each rebuild instead of
 * being updated in place. rebuildNow takes the list row (reference, supplier, date, status, total)
 * and the raw JSON record from the controller, passes the record to one builder per section, and
 * swaps the finished column in with setWidget. The width is judged once per rebuild into
 * m_builtOneRow, which both the action bar and the payments and totals pair obey; resizeEvent asks
 * for a new build when that judgement changes. User actions leave as signals, and the controller
 * is only read here. Amounts that cannot be read travel as NaN, so comparisons on them are written
 * with NaN in mind.
 */
#include "purchases/PurchaseDetailPane.h"
#include "ui/ScreenText.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "purchases/PurchaseLook.h"
#include "purchases/PurchaseText.h"
#include "purchases/PurchasesController.h"
#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/L10n.h"
#include "ui/StyleColour.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

using PurchaseLook::label;

// Takes its colour from the palette role instead of a fixed colour, so the text follows a palette
// change without a rebuild.
QLabel* secondary(const QString& text, QWidget* parent, double scale = 0.85, bool bold = false)
{
    QLabel* l = label(text, parent, scale, bold);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// A plain HLine is drawn in the widget's foreground colour, so the Mid role is what sets the
// colour of the rule.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A missing key, a null or a value of another type all give an empty object, so callers can look
// up nested fields without testing the parent first.
QJsonObject objectAt(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isObject() ? v.toObject() : QJsonObject();
}

// The icon's tint is worked out from the parent's dark state while building, so unlike the text
// beside it, it changes only when the row is built again. The text takes the stretch and the icon
// keeps its own width.
QWidget* iconLabel(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    auto* icon = new QLabel(row);
    icon->setPixmap(Icons::tinted(symbol, 12, OrbelSurface::secondaryText(OrbelSurface::isDark(parent))));
    h->addWidget(icon);
    h->addWidget(secondary(text, row), 1);
    return row;
}

// A label above a value, right-aligned; an empty value shows "—".
QWidget* detailValue(const QString& title, const QString& value, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    QLabel* t = secondary(title, box, 0.78);
    QLabel* x = label(value.isEmpty() ? QStringLiteral("—") : value, box, 0.88, true);
    t->setAlignment(Qt::AlignRight);
    x->setAlignment(Qt::AlignRight);
    v->addWidget(t);
    v->addWidget(x);
    return box;
}

// The value label starts empty because ScreenText::show fills it and returns it for the layout;
// putting the value in the label directly would bypass the cut for long texts.
QWidget* detailText(const QString& title, const QString& value, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(secondary(title.toUpper(), box, 0.78, true));
    // A note of megabytes is cut to what a screen shows, the whole to copy.
    QLabel* x = ScreenText::show(label(QString(), box, 0.95), value);
    x->setWordWrap(true);
    v->addWidget(x);
    return box;
}

// The name is not displayed: it ends the amount label's object name, so "discount" gives
// "total_discount". A NaN amount may be passed and comes out as "—".
QWidget* totalRow(const QString& name, const QString& title, double amount, bool strong, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    QLabel* t = strong ? label(title, row, 1.0, true) : secondary(title, row, 0.92);
    QLabel* a = label(PurchaseText::money(amount), row, strong ? 1.0 : 0.92, strong);
    a->setObjectName(QStringLiteral("total_") + name);
    h->addWidget(t);
    h->addStretch(1);
    h->addWidget(a);
    return row;
}

// The heading used by the products, payments and notes cards: an accent icon with a bold title. No
// stretch is added here, so a caller that wants it held to the left adds its own after it.
QWidget* titleRow(const QString& symbol, const QString& title, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(Icons::tinted(symbol, 15, OrbelSurface::accent()));
    h->addWidget(icon);
    h->addWidget(label(title, row, 1.0, true));
    return row;
}

// The widest row of the detail: the action bar's four buttons side by side,
// with their spacing and the column's margins.
constexpr int kEditWidth = 158;
// Both fixed button widths feed the sum in kOneRowWidth, and actionBar applies the same constants
// to its buttons, so a change here moves the switching width along with the buttons.
constexpr int kStatusWidth = 188;
constexpr int kColumnMargin = 18;
// 2 * 158 + 2 * 188 + 3 * 10 + 2 * 18 = 758 pixels. The 3 * 10 stands for the three gaps between
// four buttons and must match the spacing of 10 set in actionBar; otherwise the single row would
// be chosen at a width where it does not fit.
constexpr int kOneRowWidth = 2 * kEditWidth + 2 * kStatusWidth + 3 * 10 + 2 * kColumnMargin;

} // namespace

// The first build happens before the pane has its final size, so it may pick the narrow layout;
// resizeEvent corrects that once the real width is known. A resizable content widget follows the
// viewport's width, which lets the cards stretch.
PurchaseDetailPane::PurchaseDetailPane(PurchasesController& controller, const PurchaseAccess& access, QWidget* parent)
    : QScrollArea(parent)
    , m_vm(controller)
    , m_access(access)
{
    setObjectName(QStringLiteral("purchaseDetail"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    rebuildNow();
}

PurchaseDetailPane::~PurchaseDetailPane() = default;

// Measures the viewport, not the pane, so a vertical scroll bar that takes up space is already
// subtracted.
bool PurchaseDetailPane::roomForOneRow() const
{
    return viewport()->width() >= kOneRowWidth;
}

// Most width changes are left to the layouts. Only crossing the limit matters: going from 700 to
// 750 pixels does nothing, while 750 to 760 asks for the one-row build. The placeholder has a
// single arrangement, so without a selection nothing is scheduled.
void PurchaseDetailPane::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    if (m_vm.selected() && roomForOneRow() != m_builtOneRow)
        scheduleRebuild();
}

// Once stock from a received purchase has been sold, leaving "received" is what is locked. With
// current "received", "pending" is locked and "received" is not; with current "pending", neither
// is.
bool PurchaseDetailPane::isLocked(const PurchasesController& vm, const QString& value, const QString& current)
{
    return vm.selectedHasSoldStock() && current == QLatin1String("received") && value != QLatin1String("received");
}

QString PurchaseDetailPane::paidCaption(double paid, double total)
{
    const double ratio = total > 0 ? std::min(paid / total, 1.0) : 0;
    // A NaN total fails the test total > 0 and leaves a ratio of 0, which is finite and would read
    // as nothing paid. That is why both amounts are checked as well as the ratio; in either case
    // the caption shows a dash.
    if (!std::isfinite(ratio) || !JSONValue::isAmount(total) || !JSONValue::isAmount(paid))
        return L10n::t(QStringLiteral("buyd.paidShare")).arg(QStringLiteral("—"));
    return L10n::t(QStringLiteral("buyd.paidShare")).arg(qint64(std::trunc(ratio * 100)));
}

// Several calls in one pass of the event loop end in a single rebuild, because the flag turns the
// later ones away. Waiting also lets a running handler finish first, which matters when it was
// started by a button that the rebuild will delete.
void PurchaseDetailPane::scheduleRebuild()
{
    if (m_pending)
        return;
    m_pending = true;
    // Passing this as the context drops the call if the pane is destroyed before the timer fires.
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        rebuildNow();
    });
}

// Takes effect at once and deletes the previous content, so it must not be called from a handler
// of a button inside that content; scheduleRebuild is the way in from there. Clearing the flag
// here lets a change that arrives after a direct call schedule a build of its own.
void PurchaseDetailPane::rebuildNow()
{
    m_pending = false;
    // Stored before any section is built, since actionBar reads it, and kept afterwards so
    // resizeEvent can compare the layout on screen with the current width.
    m_builtOneRow = roomForOneRow();
    // Has no parent until setWidget hands it to the scroll area. The sections are created as its
    // children, so the whole tree is released together.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("purchaseDetailContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kColumnMargin, kColumnMargin, kColumnMargin, kColumnMargin);
    column->setSpacing(14);
    // This test is the precondition for the code below: actionBar, supplierCard, figures and
    // totals dereference the selection without checking it again.
    if (!m_vm.selected()) {
        column->addWidget(placeholder(content), 1);
        setWidget(content);
        return;
    }
    const RemotePurchase& row = *m_vm.selected();
    const QJsonObject raw = m_vm.record();

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* ref = label(row.refNo, content, 1.45, true);
    ref->setObjectName(QStringLiteral("purchaseDetailRef"));
    QLabel* supplier = secondary(row.supplier, content, 1.0);
    supplier->setObjectName(QStringLiteral("purchaseDetailSupplier"));
    titles->addWidget(ref);
    titles->addWidget(supplier);
    header->addLayout(titles);
    header->addStretch(1);
    if (m_vm.actionBusy()) {
        auto* spin = new QProgressBar(content);
        spin->setObjectName(QStringLiteral("purchaseActionBusy"));
        // A range of 0 to 0 turns the progress bar into a busy indicator with no percentage.
        spin->setRange(0, 0);
        spin->setMaximumWidth(60);
        spin->setTextVisible(false);
        header->addWidget(spin, 0, Qt::AlignTop);
    }
    column->addLayout(header);

    if (m_vm.actionError()) {
        QLabel* error = label(*m_vm.actionError(), content);
        error->setObjectName(QStringLiteral("purchaseActionError"));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("QLabel{color:rgb(220,53,69);background:rgba(220,53,69,0.08);"
                                            "border-radius:8px;padding:8px;}"));
        column->addWidget(error);
    }
    // Either right is enough for the bar. actionBar then adds the edit and payment buttons only
    // with the managing right, while the two reception options appear in both cases.
    if (m_access.canManagePurchase || m_access.canUpdateStatus)
        column->addWidget(actionBar(content));
    column->addWidget(supplierCard(raw, content));
    column->addWidget(figures(raw, content));
    column->addWidget(linesTable(raw, content));
    // Created ahead of the payments card but placed after it in both branches; the order of the
    // addWidget calls sets the position, not the order of creation.
    QWidget* summary = totals(raw, content);
    if (m_builtOneRow) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(14);
        pair->addWidget(payments(raw, content), 1, Qt::AlignTop);
        // The fixed width keeps the totals narrow and leaves the rest of the row to the payments,
        // the only one of the pair with a stretch factor. It is set in this branch alone, so in
        // the stacked layout the totals take the full column.
        summary->setFixedWidth(280);
        pair->addWidget(summary, 0, Qt::AlignTop);
        column->addLayout(pair);
    } else {
        column->addWidget(payments(raw, content));
        column->addWidget(summary);
    }
    // notes returns null when it has nothing to show, so no empty card and no extra gap appear.
    if (QWidget* n = notes(raw, content))
        column->addWidget(n);
    // The resizable content is stretched to at least the height of the viewport; this takes up the
    // spare height, which would otherwise be spread among the cards.
    column->addStretch(1);
    // The scroll area takes ownership of the new content and deletes the one it held, so pointers
    // to earlier child widgets are invalid from here on.
    setWidget(content);
}

// The button for a new purchase is offered only with the managing right; without it, the empty
// state is text alone.
QWidget* PurchaseDetailPane::placeholder(QWidget* parent)
{
    QWidget* box = PurchaseLook::emptyState(QStringLiteral("doc.text"), L10n::t(QStringLiteral("pur.pick")),
                                            L10n::t(QStringLiteral("pur.pickDetail")), parent);
    box->setObjectName(QStringLiteral("purchasePlaceholder"));
    if (m_access.canManagePurchase) {
        QPushButton* create = PurchaseLook::addAction(box, L10n::t(QStringLiteral("pur.new")));
        create->setObjectName(QStringLiteral("purchasePlaceholderNew"));
        connect(create, &QPushButton::clicked, this, &PurchaseDetailPane::newRequested);
    }
    return box;
}

// Needs a selection and an up-to-date m_builtOneRow. The buttons report the wish through signals
// and change nothing themselves, so the highlighted option moves only when a later rebuild finds
// another status.
QWidget* PurchaseDetailPane::actionBar(QWidget* parent)
{
    const bool dark = OrbelSurface::isDark(parent);
    const QString current = m_vm.selected()->status;
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("purchaseActionBar"));
    auto* v = new QVBoxLayout(bar);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    if (m_access.canManagePurchase) {
        auto* edit = new QPushButton(Icons::icon(QStringLiteral("square.and.pencil")), L10n::t(QStringLiteral("buy.editTitle")), bar);
        edit->setObjectName(QStringLiteral("purchaseEdit"));
        edit->setFixedSize(kEditWidth, 42);
        edit->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:600;border:none;border-radius:10px;"
                                           "background:%1;}")
                                .arg(OrbelSurface::accent().name()));
        connect(edit, &QPushButton::clicked, this, &PurchaseDetailPane::editRequested);
        auto* pay = new QPushButton(Icons::icon(QStringLiteral("plus.circle.fill")), L10n::t(QStringLiteral("buyd.recordPayment")), bar);
        pay->setObjectName(QStringLiteral("purchasePay"));
        pay->setFixedSize(kEditWidth, 42);
        const QColor border = PurchaseLook::cardBorder(dark);
        pay->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-weight:600;border-radius:10px;background:%2;"
                                          "border:1px solid rgba(%3,%4,%5,0.58);}")
                               .arg(PurchaseLook::ink(dark).name(), PurchaseLook::cardFill(dark).name())
                               .arg(border.red())
                               .arg(border.green())
                               .arg(border.blue()));
        connect(pay, &QPushButton::clicked, this, &PurchaseDetailPane::payRequested);
        row->addWidget(edit);
        row->addWidget(pay);
    }
    // In the single row this stretch parts the edit and payment buttons on the left from the
    // reception options on the right. When the options have their own row, it holds the first two
    // to the left instead.
    row->addStretch(1);
    // Short of room, the reception options take a row of their own.
    QHBoxLayout* statusRow = row;
    // Splitting is needed only if all four buttons are present. Without the managing right the two
    // options take 2 * 188 + 10 = 386 pixels plus margins, so they stay in the first row even in a
    // narrow pane.
    if (!m_builtOneRow && m_access.canManagePurchase) {
        // The first row is added here only when split, because the addLayout further down then
        // adds the second one. Unsplit, statusRow is still the first row and is added there, so
        // each layout is added exactly once.
        v->addLayout(row);
        statusRow = new QHBoxLayout;
        statusRow->setSpacing(10);
    }
    struct Option {
        const char* value;
        const char* title;
        const char* subtitle;
        const char* icon;
    } options[] = {{"received", "buyd.received", "buyd.receivedHint", "checkmark.seal.fill"},
                   {"pending", "buyd.notReceived", "buyd.notReceivedHint", "clock.badge.exclamationmark"}};
    for (const Option& option : options) {
        const QString value = QString::fromUtf8(option.value);
        // A status other than "received" or "pending" leaves both options unselected.
        const bool selected = current == value;
        const bool locked = isLocked(m_vm, value, current);
        QString text = L10n::t(QString::fromUtf8(option.title)) + QLatin1Char('\n') + L10n::t(QString::fromUtf8(option.subtitle));
        auto* button = new QPushButton(Icons::icon(QString::fromUtf8(option.icon)), text, bar);
        button->setObjectName(QStringLiteral("purchaseStatus_") + value);
        button->setFixedSize(kStatusWidth, 42);
        // Only a running action disables the button. A locked option is dimmed to 0.45 but stays
        // enabled, and clicking it still emits statusRequested with its value.
        button->setEnabled(!m_vm.actionBusy());
        button->setProperty("locked", locked);
        button->setProperty("selectedOption", selected);
        const QColor fill = selected ? OrbelSurface::accent() : (dark ? QColor(16, 24, 40) : QColor(250, 251, 253));
        const QColor fg = selected ? QColor(Qt::white) : PurchaseLook::ink(dark);
        // Each arg call fills the lowest marker left, so the calls must stay in numeric order.
        // Marker 7 occurs twice and takes one value: the opacity shared by background and text.
        // The rule for disabled buttons is joined on after the last arg, so its text is not
        // searched for markers.
        button->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding-left:10px;border-radius:10px;"
                                             "background:rgba(%1,%2,%3,%7);color:rgba(%4,%5,%6,%7);%8}")
                                  .arg(fill.red())
                                  .arg(fill.green())
                                  .arg(fill.blue())
                                  .arg(fg.red())
                                  .arg(fg.green())
                                  .arg(fg.blue())
                                  .arg(locked ? 0.45 : 1.0)
                                  .arg(selected ? QString() : QStringLiteral("border:1px solid rgb(140,156,176);"))
                              + disabledButtonRule(dark));
        // The value is captured by copy, since the loop's string is gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, value] { Q_EMIT statusRequested(value); });
        statusRow->addWidget(button);
    }
    if (!m_access.canUpdateStatus && !m_access.canManagePurchase) {
        // Unreachable: the bar is not built without either right.
    }
    // The second row needs its own stretch to hold the options to the left; the unsplit row
    // already has one ahead of them.
    if (statusRow != row)
        statusRow->addStretch(1);
    v->addLayout(statusRow);
    // The same condition under which isLocked bars "pending", so the note appears exactly when an
    // option is dimmed and explains why.
    if (m_vm.selectedHasSoldStock() && current == QLatin1String("received")) {
        QLabel* note = secondary(
            L10n::t(QStringLiteral("buyd.soldStock")), bar);
        note->setObjectName(QStringLiteral("purchaseStockNote"));
        v->addWidget(note);
    }
    return bar;
}

// Contact details come from the record, while the name and date come from the selected row, so
// those two are filled even if the record holds no supplier object.
QWidget* PurchaseDetailPane::supplierCard(const QJsonObject& raw, QWidget* parent)
{
    QJsonObject supplier;
    // The two objects are never merged: if "contact" is an object, even an empty one, "supplier"
    // is not consulted for fields it lacks.
    if (raw.value(QLatin1String("contact")).isObject())
        supplier = raw.value(QLatin1String("contact")).toObject();
    else
        supplier = objectAt(raw, "supplier");
    const QJsonObject location = objectAt(raw, "location");
    // The presence of the key decides, not its content: "contact_no" is read only when there is no
    // "mobile" key at all.
    QString mobile = supplier.contains(QLatin1String("mobile")) ? JSONValue::textOr(supplier, "mobile")
                                                                 : JSONValue::textOr(supplier, "contact_no");
    const QString tax = JSONValue::textOr(supplier, "tax_number");
    const QString email = JSONValue::textOr(supplier, "email");
    QStringList address;
    // Empty parts are skipped before joining, so a missing city gives "1 High Street, France" with
    // no doubled comma.
    for (const char* key : {"address_line_1", "city", "country"}) {
        const QString part = JSONValue::textOr(supplier, key);
        if (!part.isEmpty())
            address << part;
    }
    QWidget* card = PurchaseLook::card(QStringLiteral("purchaseSupplierCard"), parent);
    auto* h = new QHBoxLayout(card);
    h->setContentsMargins(14, 14, 14, 14);
    h->setSpacing(12);
    auto* tile = new QLabel(card);
    tile->setFixedSize(42, 42);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(Icons::tinted(QStringLiteral("building.2.fill"), 22, OrbelSurface::accent()));
    tile->setStyleSheet(QStringLiteral("QLabel{background:rgba(18,120,122,0.14);border-radius:9px;border:none;}"));
    h->addWidget(tile, 0, Qt::AlignTop);
    auto* left = new QVBoxLayout;
    left->setSpacing(3);
    left->addWidget(secondary(L10n::t(QStringLiteral("buyd.supplier")).toUpper(), card, 0.78, true));
    QLabel* name = label(m_vm.selected()->supplier, card, 1.05, true);
    name->setObjectName(QStringLiteral("purchaseSupplierName"));
    left->addWidget(name);
    if (!mobile.isEmpty())
        left->addWidget(iconLabel(QStringLiteral("phone"), mobile, card));
    if (!email.isEmpty())
        left->addWidget(iconLabel(QStringLiteral("envelope"), email, card));
    if (!address.isEmpty())
        left->addWidget(iconLabel(QStringLiteral("mappin"), address.join(QStringLiteral(", ")), card));
    h->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    // A missing tax number drops its row, whereas the branch row stays and shows "—" when empty.
    if (!tax.isEmpty())
        right->addWidget(detailValue(L10n::t(QStringLiteral("buyd.taxNumber")), tax, card));
    right->addWidget(detailValue(L10n::t(QStringLiteral("buyd.branch")), JSONValue::textOr(location, "name"), card));
    right->addWidget(detailValue(L10n::t(QStringLiteral("buyd.date")), DisplayFormat::dateText(m_vm.selected()->date), card));
    h->addLayout(right);
    return card;
}

// The paid sum is computed from the record's payments but the total comes from the selected row;
// the tiles, the bar and the caption all use these same two values, so they agree with one
// another.
QWidget* PurchaseDetailPane::figures(const QJsonObject& raw, QWidget* parent)
{
    const double paid = PurchasesController::paidSum(raw);
    const double total = m_vm.selected()->total;
    const double pending = DisplayFormat::dueOf(total, paid);
    const bool dark = OrbelSurface::isDark(parent);
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    // The tone of the due tile is chosen with !(pending <= 0.005) so that NaN, for which every
    // such comparison is false, turns orange and not green. A remainder of 0.004 counts as settled
    // and is green; 0.01 is orange.
    struct Tile {
        const char* title;
        double amount;
        QColor tone;
        const char* name;
    } list[] = {{"common.total", total, PurchaseLook::ink(dark), "purchaseKpiTotal"},
                {"common.paid", paid, PurchaseLook::green(), "purchaseKpiPaid"},
                {"common.due", pending, !(pending <= 0.005) ? PurchaseLook::orange() : PurchaseLook::green(),
                 "purchaseKpiPending"}};
    for (const Tile& t : list) {
        QWidget* card = PurchaseLook::card(QString::fromUtf8(t.name) + QStringLiteral("Card"), box, 9);
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(12, 10, 12, 10);
        c->addWidget(secondary(L10n::t(QString::fromUtf8(t.title)).toUpper(), card, 0.78, true));
        QLabel* amount = label(PurchaseText::money(t.amount), card, 1.3, true);
        amount->setObjectName(QString::fromUtf8(t.name));
        // The figures' greens and oranges darkened (or lightened) until they
        // read 4.5:1 on the card, with a little to spare for the card's fill
        // as the style sheet rounds it.
        PurchaseLook::setTone(amount, Contrast::readableOn(t.tone, PurchaseLook::cardFill(dark), Contrast::kText + 0.2));
        c->addWidget(amount);
        tiles->addWidget(card, 1);
    }
    v->addLayout(tiles);
    auto* progressRow = new QHBoxLayout;
    auto* bar = new QProgressBar(box);
    bar->setObjectName(QStringLiteral("purchasePaidBar"));
    // A thousand steps let the bar move by tenths of a percent: 150 paid of 200 sets 750.
    bar->setRange(0, 1000);
    const double ratio = total > 0 ? std::min(paid / total, 1.0) : 0;
    // Converting NaN to int is undefined, so only a finite ratio gets that far. The lower clamp
    // keeps a negative paid sum at 0, and the upper one above keeps 250 paid of 200 at 1000.
    bar->setValue(std::isfinite(ratio) ? int(std::max(0.0, ratio) * 1000) : 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(8);
    progressRow->addWidget(bar, 1);
    QLabel* caption = secondary(paidCaption(paid, total), box, 0.85, true);
    caption->setObjectName(QStringLiteral("purchasePaidCaption"));
    progressRow->addWidget(caption);
    v->addLayout(progressRow);
    return box;
}

// Lays the lines out in one grid, so the columns line up across header and rows. The count in the
// pill is the number of lines, not the sum of their quantities.
QWidget* PurchaseDetailPane::linesTable(const QJsonObject& raw, QWidget* parent)
{
    const QList<QJsonObject> lines = JSONValue::toArray(raw.value(QLatin1String("purchase_lines")));
    QWidget* card = PurchaseLook::card(QStringLiteral("purchaseLinesCard"), parent);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(6);
    auto* title = new QHBoxLayout;
    title->addWidget(titleRow(QStringLiteral("shippingbox.fill"), L10n::t(QStringLiteral("buyd.products")), card));
    QLabel* pill = label(QString::number(lines.size()), card, 0.8, true);
    pill->setObjectName(QStringLiteral("purchaseLinesCount"));
    pill->setStyleSheet(QStringLiteral("QLabel{background:rgba(18,120,122,0.14);border-radius:8px;padding:1px 7px;border:none;}"));
    title->addWidget(pill);
    title->addStretch(1);
    v->addLayout(title);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // Only the product column stretches. The minimum widths keep the number columns from
    // collapsing when a long product name wraps.
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 24);
    grid->setColumnMinimumWidth(2, 65);
    grid->setColumnMinimumWidth(3, 80);
    grid->setColumnMinimumWidth(4, 90);
    const QString heads[] = {QStringLiteral("#"), L10n::t(QStringLiteral("buyd.product")), L10n::t(QStringLiteral("buy.quantityShort")),
                             L10n::t(QStringLiteral("buy.cost")), L10n::t(QStringLiteral("common.total"))};
    for (int c = 0; c < 5; ++c) {
        QLabel* h = secondary(heads[c], card, 0.85, true);
        h->setAlignment(c >= 2 ? Qt::AlignRight : Qt::AlignLeft);
        grid->addWidget(h, 0, c);
    }
    grid->addWidget(divider(card), 1, 0, 1, 5);
    // Rows 0 and 1 hold the header and its rule. Each line then uses two rows, its cells and a
    // divider, so the third line sits in rows 6 and 7.
    int r = 2;
    int position = 0;
    for (const QJsonObject& line : lines) {
        ++position;
        // The name is sought on the line itself, then in its nested product object; if neither has
        // one, the generic word for a product is shown so the row is never left without a name.
        std::optional<QString> name = JSONValue::firstText(line, {"display_name", "product_name"});
        if (!name)
            name = JSONValue::textAt(objectAt(line, "product"), "name");
        // A figure the server did not give, or gave beyond what money can
        // be, shows "—" (NaN), never 0 or a made-up sum.
        const double quantity = JSONValue::toAmount(line.value(QLatin1String("quantity"))).value_or(qQNaN());
        // Here an unreadable price becomes 0 and not NaN, because 0 is what triggers the fallback
        // to the price before tax. Only when that one cannot be read either does the cost become
        // NaN.
        const double incTax = JSONValue::toAmount(line.value(QLatin1String("purchase_price_inc_tax"))).value_or(0.0);
        const double cost = incTax > 0
                                ? incTax
                                : JSONValue::toAmount(line.value(QLatin1String("purchase_price"))).value_or(qQNaN());
        // A positive total from the record wins over the product of quantity and cost. With none
        // given, 3 pieces at 10 make 30; if the quantity or the cost is NaN, the product is NaN
        // too.
        const double given = JSONValue::toAmount(line.value(QLatin1String("line_total"))).value_or(0.0);
        double lineTotal = given > 0 ? given : quantity * cost;
        // Two acceptable factors can still multiply to something beyond the range of an amount, so
        // the result is tested again.
        if (!JSONValue::isAmount(lineTotal))
            lineTotal = qQNaN();
        grid->addWidget(secondary(QString::number(position), card, 1.0), r, 0, Qt::AlignTop);
        auto* product = new QWidget(card);
        auto* pv = new QVBoxLayout(product);
        pv->setContentsMargins(0, 0, 0, 0);
        pv->setSpacing(1);
        QLabel* n = label(name.value_or(L10n::t(QStringLiteral("buyd.product"))), product);
        n->setWordWrap(true);
        n->setObjectName(QStringLiteral("purchaseLineName"));
        pv->addWidget(n);
        QStringList meta;
        const QString sku = JSONValue::textOr(line, "sku");
        if (!sku.isEmpty())
            meta << QStringLiteral("SKU ") + sku;
        if (const QString lot = JSONValue::textOr(line, "lot_number"); !lot.isEmpty())
            meta << L10n::t(QStringLiteral("buyd.lot")).arg(lot);
        if (const QString expiry = JSONValue::textOr(line, "exp_date"); !expiry.isEmpty())
            meta << L10n::t(QStringLiteral("buyd.expires")).arg(DisplayFormat::dateText(expiry));
        if (!meta.isEmpty())
            pv->addWidget(secondary(meta.join(QStringLiteral("   ")), product, 0.78));
        grid->addWidget(product, r, 1);
        // The order must match the headings: entry c goes to grid column 2 + c. The object names
        // combine the line's position, from 1, with c, from 0, so the first line's cost is
        // "purchaseLineCell1_1".
        const QString values[] = {PurchaseText::quantity(quantity), PurchaseText::money(cost), PurchaseText::money(lineTotal)};
        for (int c = 0; c < 3; ++c) {
            QLabel* cell = label(values[c], card, 1.0, c == 2);
            cell->setAlignment(Qt::AlignRight | Qt::AlignTop);
            cell->setObjectName(QStringLiteral("purchaseLineCell%1_%2").arg(position).arg(c));
            grid->addWidget(cell, r, 2 + c);
        }
        grid->addWidget(divider(card), r + 1, 0, 1, 5);
        r += 2;
    }
    v->addLayout(grid);
    return card;
}

// Entries appear in the order of the record and are not filtered: one with an unreadable amount
// still gets a row, with "—" as its amount.
QWidget* PurchaseDetailPane::payments(const QJsonObject& raw, QWidget* parent)
{
    const QList<QJsonObject> entries = JSONValue::toArray(raw.value(QLatin1String("payment_lines")));
    QWidget* card = PurchaseLook::card(QStringLiteral("purchasePaymentsCard"), parent);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(8);
    auto* title = new QHBoxLayout;
    title->addWidget(titleRow(QStringLiteral("creditcard.fill"), L10n::t(QStringLiteral("buy.paymentsCard")), card));
    title->addStretch(1);
    title->addWidget(secondary(QString::number(entries.size()), card));
    v->addLayout(title);
    if (entries.isEmpty()) {
        QLabel* none = secondary(L10n::t(QStringLiteral("buyd.noPayments")), card, 0.95);
        none->setObjectName(QStringLiteral("purchaseNoPayments"));
        v->addWidget(none);
    }
    int index = 0;
    for (const QJsonObject& entry : entries) {
        // Drawn before every entry but the first, so three payments have two dividers and none
        // trails at the end.
        if (index > 0)
            v->addWidget(divider(card));
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("purchasePayment%1").arg(index));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        auto* icon = new QLabel(row);
        icon->setPixmap(Icons::tinted(QStringLiteral("banknote"), 18, OrbelSurface::accent()));
        h->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        QLabel* method = label(PurchaseText::paymentMethod(JSONValue::textOr(entry, "method")), row, 0.95, true);
        method->setObjectName(QStringLiteral("purchasePaymentMethod"));
        texts->addWidget(method);
        texts->addWidget(secondary(DisplayFormat::dateText(JSONValue::textOr(entry, "paid_on")), row));
        if (const QString ref = JSONValue::textOr(entry, "payment_ref_no"); !ref.isEmpty())
            texts->addWidget(secondary(L10n::t(QStringLiteral("buyd.reference")).arg(ref), row, 0.78));
        h->addLayout(texts, 1);
        QLabel* amount = label(PurchaseText::money(JSONValue::toAmount(entry.value(QLatin1String("amount"))).value_or(qQNaN())), row, 1.0, true);
        amount->setObjectName(QStringLiteral("purchasePaymentAmount"));
        h->addWidget(amount);
        // Editing and deleting are offered only for an entry with a readable id, each under its
        // own right. An entry without one is shown but cannot be acted upon.
        const std::optional<std::int64_t> id = JSONValue::toInt(entry.value(QLatin1String("id")));
        if (id && m_access.canEditPayment) {
            auto* edit = new QToolButton(row);
            edit->setObjectName(QStringLiteral("purchasePaymentEdit"));
            edit->setIcon(Icons::icon(QStringLiteral("pencil")));
            edit->setToolTip(L10n::t(QStringLiteral("buyd.editPayment")));
            // The entry is copied into the handler because the list it comes from is local to this
            // method and gone before a click. The signal carries the whole entry, where deletion
            // sends only the id.
            connect(edit, &QToolButton::clicked, this, [this, entry] { Q_EMIT editPaymentRequested(entry); });
            h->addWidget(edit);
        }
        if (id && m_access.canDeletePayment) {
            auto* remove = new QToolButton(row);
            remove->setObjectName(QStringLiteral("purchasePaymentDelete"));
            remove->setIcon(Icons::icon(QStringLiteral("trash")));
            remove->setToolTip(L10n::t(QStringLiteral("buyd.deletePayment")));
            const qint64 paymentId = *id;
            connect(remove, &QToolButton::clicked, this, [this, paymentId] { Q_EMIT deletePaymentRequested(paymentId); });
            h->addWidget(remove);
        }
        v->addWidget(row);
        ++index;
    }
    return card;
}

QWidget* PurchaseDetailPane::totals(const QJsonObject& raw, QWidget* parent)
{
    // A figure given but unreadable (a word, "NaN", "1e308") shows "—"; one
    // not given at all (absent, null) is no discount, tax or shipping.
    const auto figure = [&raw](const char* key) {
        const QJsonValue value = raw.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return 0.0;
        return JSONValue::toAmount(value).value_or(qQNaN());
    };
    // Unlike the figures read through the lambda, an absent subtotal is not taken as 0: it becomes
    // NaN and shows "—".
    const double before = JSONValue::toAmount(raw.value(QLatin1String("total_before_tax"))).value_or(qQNaN());
    double discount = figure("discount_amount");
    // A percentage is turned into money from the subtotal: 10 on 200 gives 20. If the subtotal is
    // NaN, so is the discount. Any other type, or none, leaves the figure as an amount.
    if (JSONValue::textAt(raw, "discount_type") == QStringLiteral("percentage"))
        discount = before * discount / 100;
    const double tax = figure("tax_amount");
    const double shipping = figure("shipping_charges");
    QWidget* card = PurchaseLook::card(QStringLiteral("purchaseTotalsCard"), parent);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(6);
    v->addWidget(label(L10n::t(QStringLiteral("buyd.summary")), card, 1.0, true));
    v->addWidget(totalRow(QStringLiteral("beforeTax"), L10n::t(QStringLiteral("buyd.beforeTax")), before, false, card));
    // Written as a negated comparison so that NaN passes: an unreadable discount keeps its row
    // with "—" instead of vanishing as if there were none. Zero and negative figures drop the row.
    // The tax and shipping tests below work the same way. The discount is negated for display, as
    // a deduction.
    if (!(discount <= 0.0001))
        v->addWidget(totalRow(QStringLiteral("discount"), L10n::t(QStringLiteral("buyd.discount")), -discount, false, card));
    if (!(tax <= 0.0001))
        v->addWidget(totalRow(QStringLiteral("tax"), L10n::t(QStringLiteral("buy.tax")), tax, false, card));
    if (!(shipping <= 0.0001))
        v->addWidget(totalRow(QStringLiteral("shipping"), L10n::t(QStringLiteral("buyd.shipping")), shipping, false, card));
    v->addWidget(divider(card));
    // Taken from the selected row and not added up from the figures above, so it stays readable
    // even when one of them is "—".
    v->addWidget(totalRow(QStringLiteral("total"), L10n::t(QStringLiteral("common.total")), m_vm.selected()->total, true, card));
    return card;
}

// Returns null when there is nothing to show, and the caller must test for that before adding the
// card to a layout.
QWidget* PurchaseDetailPane::notes(const QJsonObject& raw, QWidget* parent)
{
    const QString notes = JSONValue::textOr(raw, "additional_notes");
    const QString shipping = JSONValue::textOr(raw, "shipping_details");
    const QString term = JSONValue::textOr(raw, "pay_term_number");
    const QString kind = JSONValue::textOr(raw, "pay_term_type");
    // The kind of term is left out of this test because a unit without a number shows nothing.
    if (notes.isEmpty() && shipping.isEmpty() && term.isEmpty())
        return nullptr;
    QWidget* card = PurchaseLook::card(QStringLiteral("purchaseNotesCard"), parent);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(8);
    v->addWidget(titleRow(QStringLiteral("note.text"), L10n::t(QStringLiteral("buyd.moreInfo")), card));
    if (!shipping.isEmpty())
        v->addWidget(detailText(L10n::t(QStringLiteral("buyd.shipping")), shipping, card));
    // Only the exact word "months" selects months; an absent or different kind is counted in days.
    if (!term.isEmpty())
        v->addWidget(detailText(L10n::t(QStringLiteral("buy.payTerm")),
                                L10n::count(kind == QLatin1String("months") ? QStringLiteral("buyd.months")
                                                                            : QStringLiteral("buyd.days"),
                                            term),
                                card));
    if (!notes.isEmpty())
        v->addWidget(detailText(L10n::t(QStringLiteral("buyd.notes")), notes, card));
    return card;
}
