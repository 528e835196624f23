/*
 * Builds the payments sheet of one sale and keeps it in step with its InvoiceEditController, which
 * holds the working copy. The header and the fixed part of the pane are built once, then the
 * controller loads the sale. User edits call the controller by payment id, and its signals lead
 * back to refresh(), which rereads the state and rewrites the figures. Rows and the change card
 * are rebuilt just when the ids or the presence of change differ from what was last built, so
 * typing does not destroy the field in use.
 */
#include "sales/InvoiceEditView.h"

#include "core/DisplayFormat.h"
#include "ui/Contrast.h"

#include "backend/AuthSession.h"
#include "sales/InvoiceEditController.h"
#include "ui/AppAppearance.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelLineEdit.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"
#include "ui/StyleColour.h"

#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Green marks money received or settled, orange marks money pending or to give back, red marks
// deletion.
const QColor kGreen(52, 168, 83);
const QColor kOrange(242, 140, 40);
const QColor kRed(220, 53, 69);

QString money(double amount)
{
    return DisplayFormat::money(amount);
}

// Plain text keeps an invoice number or a server message from being read as markup. The scale
// multiplies the inherited point size, so 0.85 on a 10 point font gives 8.5; this needs a font
// sized in points, since Qt reports -1 for one sized in pixels. An invalid colour, the default,
// leaves the theme's text colour in place.
QLabel* label(const QString& text, QWidget* parent, const QColor& color = {}, qreal scale = 1.0, QFont::Weight weight = QFont::Normal)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(weight);
    l->setFont(f);
    if (color.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
    }
    return l;
}

// Recolours a label already on screen; refresh() calls it as figures change sides, so a colour set
// at build time need not be the final one.
void tint(QLabel* l, const QColor& color)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
}

QPushButton* actionButton(const QString& text, const QColor& color, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    // Return belongs to the sheet's default button only, never to Cancel.
    b->setAutoDefault(false);
    // The disabled rule is appended to the button's own style because the fixed background would
    // otherwise also show while the button is off. The light or dark variant is chosen here, once,
    // when the button is built.
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:8px;padding:6px 12px;font-weight:600;}")
                         .arg(color.name())
                     + disabledButtonRule(AppAppearance::shared().effectiveDark()));
    return b;
}

} // namespace

// The controller is a child of the sheet, so it is destroyed with it.
InvoiceEditView::InvoiceEditView(const InvoiceSale& sale, const QJsonObject& detail, const std::optional<QString>& token,
                                 AuthSession& session, QWidget* parent)
    : OrbelSheet(parent)
    , m_vm(new InvoiceEditController(sale, detail, token, this))
    , m_session(session)
{
    setObjectName(QStringLiteral("invoiceEditView"));
    setMinimumSize(620, 560);
    buildHeader();
    buildPane();
    // The three signals share one slot: refresh() reads everything anew from the controller, so
    // neither their order nor a repeated signal matters.
    connect(m_vm, &InvoiceEditController::changed, this, &InvoiceEditView::refresh);
    connect(m_vm, &InvoiceEditController::savingChanged, this, &InvoiceEditView::refresh);
    connect(m_vm, &InvoiceEditController::errorChanged, this, &InvoiceEditView::refresh);
    // The record is passed on before accept() closes the sheet, so directly connected listeners
    // get it while the sheet is still open. A refused save does not come this way: its reason
    // arrives through errorChanged and the sheet stays open.
    connect(m_vm, &InvoiceEditController::saved, this, [this](const QJsonObject& record, bool queued) {
        Q_EMIT saved(record, queued);
        accept();
    });
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, this, &QDialog::reject);
    // Loading comes last. refresh() writes to labels and layouts without checking most of them for
    // null, so the header and pane must exist, and the connections must be in place, before the
    // controller raises its first signal.
    m_vm->load();
}

InvoiceEditView::~InvoiceEditView() = default;

OrbelSelect* InvoiceEditView::methodPicker(const QString& method, QWidget* parent) const
{
    // The program's select, as tall as the amount field below it; no symbol of
    // its own, the method's tile stands beside it.
    OrbelSelectChoices choices;
    for (const QString& code : offeredMethods())
        choices.append(OrbelSelectChoice{code, methodTitle(code), std::nullopt});
    auto* picker = new OrbelSelect(QStringLiteral("Método"), choices, QString(), false, parent);
    // The selection is set before the caller connects to the picker, so building a row cannot
    // write the method back to the controller.
    picker->setSelection(method);
    return picker;
}

// A code not listed here reads "Otro", just as "other" does, while the payment keeps its own code.
// A new method needs a branch here, in methodIcon() and in methodColor(), and an entry in
// offeredMethods() and in the change card's own list.
QString InvoiceEditView::methodTitle(const QString& code)
{
    if (code == QLatin1String("cash"))
        return QStringLiteral("Efectivo");
    if (code == QLatin1String("card"))
        return QStringLiteral("Tarjeta");
    if (code == QLatin1String("yappy"))
        return QStringLiteral("Yappy");
    if (code == QLatin1String("bank_transfer"))
        return QStringLiteral("Transferencia");
    return QStringLiteral("Otro");
}

QString InvoiceEditView::methodIcon(const QString& code)
{
    if (code == QLatin1String("cash"))
        return QStringLiteral("banknote");
    if (code == QLatin1String("card"))
        return QStringLiteral("creditcard");
    if (code == QLatin1String("yappy"))
        return QStringLiteral("wave.3.right");
    if (code == QLatin1String("bank_transfer"))
        return QStringLiteral("building.columns");
    return QStringLiteral("ellipsis.circle");
}

// Callers use the full colour for the icon or text and the same colour at 16 % opacity behind it,
// so one value here settles both.
QColor InvoiceEditView::methodColor(const QString& code)
{
    if (code == QLatin1String("cash"))
        return kGreen;
    if (code == QLatin1String("card"))
        return QColor(0, 122, 255);
    if (code == QLatin1String("yappy"))
        return QColor(50, 173, 230);
    if (code == QLatin1String("bank_transfer"))
        return QColor(88, 86, 214);
    return OrbelSurface::accent();
}

// The session is asked at each call. The "Añadir pago" menu asks once, when the pane is built,
// while the pickers ask again whenever their row or card is rebuilt.
QStringList InvoiceEditView::offeredMethods() const
{
    QStringList codes = {QStringLiteral("cash"), QStringLiteral("card")};
    if (m_session.yappyEnabled())
        codes << QStringLiteral("yappy");
    codes << QStringLiteral("bank_transfer") << QStringLiteral("other");
    return codes;
}

// The value labels start empty and the error line hidden; refresh() fills them. The members set
// here must therefore exist before the first refresh.
void InvoiceEditView::buildHeader()
{
    auto* column = new QVBoxLayout(header());
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    auto* tile = new QLabel(header());
    tile->setFixedSize(42, 42);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:%1;border-radius:11px;").arg(OrbelSurface::accentSoft().name(QColor::HexArgb)));
    tile->setPixmap(Icons::tinted(QStringLiteral("creditcard.fill"), 18, OrbelSurface::accent(), devicePixelRatioF()));
    first->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(QStringLiteral("Gestionar pagos"), header(), QColor(255, 255, 255, 178), 0.85));
    QLabel* number = label(m_vm->sale().invoiceNo, header(), Qt::white, 1.3, QFont::Bold);
    number->setObjectName(QStringLiteral("editInvoiceNo"));
    titles->addWidget(number);
    first->addLayout(titles);
    first->addStretch(1);
    QPushButton* cancel = actionButton(QStringLiteral("Cancelar"), QColor(142, 142, 147), header());
    cancel->setObjectName(QStringLiteral("editCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    first->addWidget(cancel);
    m_save = actionButton(QStringLiteral("Guardar"), OrbelSurface::accent(), header());
    m_save->setObjectName(QStringLiteral("editSave"));
    m_save->setIcon(Icons::tinted(QStringLiteral("checkmark"), 14, Qt::white, devicePixelRatioF()));
    // Auto-default is off for this button too, so it is this explicit default that ties Return to
    // saving.
    m_save->setDefault(true);
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    // Its outcome is seen through the controller's savingChanged, errorChanged and saved signals.
    connect(m_save, &QPushButton::clicked, this, [this] { m_vm->save(); });
    first->addWidget(m_save);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    // The name serves three times: for the value label, for the chip with "Chip" added, and in the
    // style rule's selector. The last two must match or the chip loses its look. Selecting by id
    // keeps the border and fill off the labels inside, and WA_StyledBackground lets a plain
    // QWidget paint them.
    const auto stat = [&](const QString& title, const QString& name) {
        auto* chip = new QWidget(header());
        chip->setObjectName(name + QStringLiteral("Chip"));
        chip->setAttribute(Qt::WA_StyledBackground, true);
        chip->setStyleSheet(QStringLiteral("#%1Chip{background:rgba(0,0,0,71);border:1px solid rgba(255,255,255,31);border-radius:10px;}").arg(name));
        auto* c = new QVBoxLayout(chip);
        c->setContentsMargins(12, 8, 12, 8);
        c->setSpacing(3);
        c->addWidget(label(title.toUpper(), chip, QColor(255, 255, 255, 158), 0.8, QFont::Bold));
        QLabel* value = label(QString(), chip, Qt::white, 1.0, QFont::Bold);
        value->setObjectName(name);
        c->addWidget(value);
        second->addWidget(chip, 1);
        return value;
    };
    // This chip is filled with amountDue(), not with the sum of the lines, so it includes taxes
    // when the sale carries a final total.
    m_statTotal = stat(QStringLiteral("Total"), QStringLiteral("editStatTotal"));
    m_statPaid = stat(QStringLiteral("Pagado"), QStringLiteral("editStatPaid"));
    m_statPending = stat(QStringLiteral("Pendiente"), QStringLiteral("editStatPending"));
    column->addLayout(second);
    // Refusals and the server's reasons show right under the header.
    m_error = label(QString(), header(), QColor(255, 200, 200), 0.9, QFont::DemiBold);
    m_error->setObjectName(QStringLiteral("editError"));
    m_error->setWordWrap(true);
    // A hidden widget takes no room in the layout, so the header grows by this line only while
    // there is an error to show.
    m_error->hide();
    column->addWidget(m_error);
}

// Everything built here stays for the life of the sheet except the contents of m_rows, which
// rebuildRows() empties and fills again.
void InvoiceEditView::buildPane()
{
    auto* pane = new QVBoxLayout(body());
    pane->setContentsMargins(16, 16, 16, 16);
    pane->setSpacing(10);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    // The title label is handed out only on request: the third tile needs it because refresh()
    // switches its heading between pending and change, while the other two keep theirs.
    const auto tile = [&](const QString& title, QLabel** titleOut, const QString& name) {
        auto* box = new QWidget(body());
        box->setObjectName(name + QStringLiteral("Box"));
        box->setAttribute(Qt::WA_StyledBackground, true);
        box->setStyleSheet(QStringLiteral("#%1Box{background:%2;border-radius:10px;}").arg(name, OrbelSurface::controlFill(OrbelSurface::isDark(this)).name(QColor::HexArgb)));
        auto* c = new QVBoxLayout(box);
        c->setContentsMargins(10, 8, 10, 8);
        QLabel* t = label(title.toUpper(), box, OrbelSurface::secondaryText(OrbelSurface::isDark(this)), 0.8, QFont::Bold);
        t->setObjectName(name + QStringLiteral("Title"));
        if (titleOut)
            *titleOut = t;
        c->addWidget(t);
        QLabel* v = label(QString(), box, {}, 1.2, QFont::Bold);
        v->setObjectName(name);
        c->addWidget(v);
        tiles->addWidget(box, 1);
        return v;
    };
    m_tileAccount = tile(QStringLiteral("Cuenta"), nullptr, QStringLiteral("tileAccount"));
    m_tileReceived = tile(QStringLiteral("Recibido"), nullptr, QStringLiteral("tileReceived"));
    tint(m_tileReceived, kGreen);
    m_tileThird = tile(QStringLiteral("Pendiente"), &m_tileThirdTitle, QStringLiteral("tileThird"));
    pane->addLayout(tiles);

    auto* headerRow = new QHBoxLayout;
    headerRow->addWidget(label(L10n::t(QStringLiteral("common.pay")), body(), {}, 1.1, QFont::DemiBold));
    headerRow->addStretch(1);
    auto* add = new QToolButton(body());
    add->setObjectName(QStringLiteral("editAddPay"));
    add->setText(QStringLiteral("Añadir pago"));
    add->setIcon(Icons::tinted(QStringLiteral("plus"), 12, Qt::white, devicePixelRatioF()));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button has no action of its own: a click opens the menu at once, and choosing a method
    // there adds the payment.
    add->setPopupMode(QToolButton::InstantPopup);
    add->setStyleSheet(QStringLiteral("QToolButton{background:%1;color:white;border:none;border-radius:8px;padding:6px 12px;font-weight:600;}"
                                      "QToolButton::menu-indicator{image:none;}").arg(kGreen.name()));
    auto* menu = new QMenu(add);
    menu->setObjectName(QStringLiteral("editAddPayMenu"));
    // Each handler captures the code by value, because the loop variable refers into a temporary
    // list that is gone once the loop ends.
    for (const QString& code : offeredMethods()) {
        QAction* action = menu->addAction(methodTitle(code));
        action->setData(code);
        connect(action, &QAction::triggered, this, [this, code] { m_vm->addPay(code); });
    }
    add->setMenu(menu);
    headerRow->addWidget(add);
    pane->addLayout(headerRow);
    QLabel* hint = label(QStringLiteral("Si el cliente entrega de más, el cambio se calcula al instante. Indique de qué método se devuelve."),
                         body(), OrbelSurface::secondaryText(OrbelSurface::isDark(this)), 0.85);
    hint->setWordWrap(true);
    pane->addWidget(hint);

    auto* scroll = new QScrollArea(body());
    // The holder follows the scroll area's width, and the stretch of 1 below gives the area the
    // remaining height, so with many payments only the rows scroll while the tiles and the add
    // button stay in view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    m_rows = new QVBoxLayout(holder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    scroll->setWidget(holder);
    pane->addWidget(scroll, 1);
}

// Lists the payment ids in order and nothing else. Adding or deleting a payment changes the text
// and brings new rows; an edited amount, method or date leaves it equal, so the row widgets keep
// their focus and cursor.
QString InvoiceEditView::structure() const
{
    QStringList parts;
    for (const EditPay& pay : m_vm->pays())
        parts << pay.id.toString();
    return parts.join(QLatin1Char(','));
}

// The last part records whether change is due, so crossing that limit counts even when the ids
// stay the same. With 20.00 due and one change line, receiving 25.00 gives "{id},change"; lowering
// it to 20.00 gives "{id}," and the card goes.
QString InvoiceEditView::changeStructure() const
{
    QStringList parts;
    for (const EditPay& pay : m_vm->changePays())
        parts << pay.id.toString();
    parts << (m_vm->hasChange() ? QStringLiteral("change") : QString());
    return parts.join(QLatin1Char(','));
}

namespace {

// takeAt(0) returns null once the layout is empty, which ends the loop. Deleting an item does not
// delete its widget, hence the separate steps. Only widgets and stretches may sit directly in the
// layout: widgets of a nested layout would be missed.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree now; the widget may be running the click
            // that brought this rebuild, so it goes later.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

// The pointers into the old card are dropped before a new one is built. When no change is due they
// stay null and the map stays empty, which is how refresh() knows there is no card to fill. The
// slot must already have been made by rebuildRows().
void InvoiceEditView::rebuildChange()
{
    clearLayout(m_changeSlot);
    m_changeAmounts.clear();
    m_changeTotal = nullptr;
    m_changeFooter = nullptr;
    if (m_vm->hasChange())
        m_changeSlot->addWidget(changeCard());
}

void InvoiceEditView::rebuildRows()
{
    clearLayout(m_rows);
    // The change card lives in its own slot so that an amount crossing the
    // total rebuilds only the card, never the payment field being typed in.
    auto* slot = new QWidget;
    m_changeSlot = new QVBoxLayout(slot);
    m_changeSlot->setContentsMargins(0, 0, 0, 0);
    m_rows->addWidget(slot);
    // Besides building the card, this call resets the pointers that still refer to the card inside
    // the slot just discarded. The slot was added first, so the card stands above the payments.
    rebuildChange();
    for (const EditPay& pay : m_vm->pays())
        m_rows->addWidget(paymentRow(pay.id));
    if (m_vm->pays().isEmpty()) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("editNoPays"));
        auto* c = new QVBoxLayout(empty);
        auto* icon = new QLabel(empty);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(Icons::tinted(QStringLiteral("creditcard"), 28, OrbelSurface::secondaryText(false)));
        c->addWidget(icon);
        QLabel* text = label(QStringLiteral("Sin pagos"), empty, OrbelSurface::secondaryText(OrbelSurface::isDark(this)));
        text->setAlignment(Qt::AlignCenter);
        c->addWidget(text);
        m_rows->addWidget(empty);
    }
    // The stretch takes the spare height, so a few rows stay at the top instead of spreading out.
    m_rows->addStretch(1);
}

QWidget* InvoiceEditView::paymentRow(const QUuid& id)
{
    // Handlers look the payment up by id at the moment of the edit and change one field of that
    // copy. A payment captured when the row was built would be stale: changing the date would put
    // back the amount from before the user typed.
    const auto current = [this, id]() -> EditPay {
        for (const EditPay& pay : m_vm->pays())
            if (pay.id == id)
                return pay;
        // Reached when the id is no longer in the list. updatePay() ignores an id it does not
        // know, so an edit based on this placeholder adds no payment.
        return EditPay{id, std::nullopt, QStringLiteral("cash"), 0, QDateTime::currentDateTime()};
    };
    const EditPay pay = current();
    const bool dark = OrbelSurface::isDark(this);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("editPayRow"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setStyleSheet(QStringLiteral("#editPayRow{background:%1;border:1px solid %2;border-radius:12px;}")
                           .arg(OrbelSurface::controlFill(dark).name(QColor::HexArgb), OrbelSurface::outline(dark).name(QColor::HexArgb)));
    auto* c = new QVBoxLayout(row);
    c->setContentsMargins(10, 10, 10, 10);
    auto* first = new QHBoxLayout;
    auto* icon = new QLabel(row);
    icon->setFixedSize(30, 30);
    icon->setAlignment(Qt::AlignCenter);
    const QColor color = methodColor(pay.method);
    icon->setStyleSheet(QStringLiteral("background:%1;border-radius:8px;").arg(OrbelSurface::withOpacity(color, 0.16).name(QColor::HexArgb)));
    icon->setPixmap(Icons::tinted(methodIcon(pay.method), 14, color, devicePixelRatioF()));
    first->addWidget(icon);
    auto* methodColumn = new QVBoxLayout;
    methodColumn->addWidget(label(QStringLiteral("MÉTODO DE PAGO"), row, OrbelSurface::secondaryText(dark), 0.75, QFont::Bold));
    auto* picker = methodPicker(pay.method, row);
    picker->setObjectName(QStringLiteral("editPayMethod"));
    connect(picker, &OrbelSelect::chosen, this, [this, picker, current] {
        EditPay next = current();
        next.method = picker->selection().toString();
        m_vm->updatePay(next);
    });
    methodColumn->addWidget(picker);
    first->addLayout(methodColumn, 1);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("editDeletePay"));
    remove->setIcon(Icons::tinted(QStringLiteral("trash.fill"), 13, Qt::white, devicePixelRatioF()));
    remove->setToolTip(QStringLiteral("Eliminar solo este pago"));
    remove->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:none;border-radius:7px;padding:5px;}").arg(kRed.name()));
    connect(remove, &QToolButton::clicked, this, [this, id] { m_vm->deletePay(id); });
    first->addWidget(remove, 0, Qt::AlignTop);
    c->addLayout(first);

    auto* second = new QHBoxLayout;
    auto* amountColumn = new QVBoxLayout;
    amountColumn->addWidget(label(QStringLiteral("MONTO"), row, OrbelSurface::secondaryText(dark), 0.75, QFont::Bold));
    auto* amount = new OrbelLineEdit(row);
    amount->setObjectName(QStringLiteral("editPayAmount"));
    amount->setPlaceholderText(QStringLiteral("0.00"));
    amount->setAlignment(Qt::AlignRight);
    amount->setText(DisplayFormat::amount(pay.amount));
    // textEdited fires for the user's typing and not for setText(), so filling the field from the
    // program does not come back as an edit.
    connect(amount, &QLineEdit::textEdited, this, [this, current](const QString& text) {
        QString refusal;
        const std::optional<double> typed = DisplayFormat::parseAmount(text, &refusal);
        const EditPay now = current();
        // A refused text is held as such: the save says why, it never
        // sends the amount read before it.
        if (!typed && !text.trimmed().isEmpty()) {
            // The payment itself is not touched here, so the totals keep counting its last
            // readable amount while the text is held as refused.
            m_vm->setUnreadableAmount(now.id, refusal);
            return;
        }
        m_vm->setUnreadableAmount(now.id, std::nullopt);
        EditPay next = now;
        // After the check above, a missing value can only mean blank text, which counts as 0. The
        // refusal is cleared first, so a corrected or emptied field no longer blocks the save.
        next.amount = typed.value_or(0);
        m_vm->updatePay(next);
    });
    amountColumn->addWidget(amount);
    second->addLayout(amountColumn, 1);
    // Captioned like the amount and as tall, so the row stands level.
    auto* dateColumn = new QVBoxLayout;
    dateColumn->addWidget(label(QStringLiteral("FECHA Y HORA"), row, OrbelSurface::secondaryText(dark), 0.75, QFont::Bold));
    auto* date = new OrbelCalendarField(QString(), pay.paidOn, true, row);
    date->setObjectName(QStringLiteral("editPayDate"));
    date->setCompact(true);
    dateColumn->addWidget(date);
    connect(date, &OrbelCalendarField::dateChanged, this, [this, current](const QDateTime& when) {
        EditPay next = current();
        next.paidOn = when;
        m_vm->updatePay(next);
    });
    second->addLayout(dateColumn, 1);
    c->addLayout(second);
    return row;
}

// Called only while change is due. It leaves the total and the footer empty and records them, with
// the amount fields, in members for refresh() to fill in the same pass.
QWidget* InvoiceEditView::changeCard()
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("editChangeCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("#editChangeCard{background:%1;border:1px solid %2;border-radius:12px;}")
                            .arg(OrbelSurface::withOpacity(kOrange, 0.10).name(QColor::HexArgb), kOrange.name()));
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(12, 12, 12, 12);
    c->setSpacing(8);
    auto* title = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(Icons::tinted(QStringLiteral("arrow.uturn.backward.circle.fill"), 16, kOrange, devicePixelRatioF()));
    title->addWidget(icon);
    title->addWidget(label(QStringLiteral("Devolver al cliente"), card, {}, 1.0, QFont::DemiBold));
    title->addStretch(1);
    // Orange as dark (or light) as the tinted card needs for the amount to read.
    const QColor cardFill = Contrast::over(OrbelSurface::withOpacity(kOrange, 0.10), palette().color(QPalette::Window));
    m_changeTotal = label(QString(), card, Contrast::readableOn(kOrange, cardFill, Contrast::kText + 0.3), 1.1,
                          QFont::Bold);
    m_changeTotal->setObjectName(QStringLiteral("editChangeTotal"));
    title->addWidget(m_changeTotal);
    c->addLayout(title);
    c->addWidget(label(QStringLiteral("Indique de dónde sale el cambio (efectivo, transferencia u otro)."), card,
                       OrbelSurface::secondaryText(OrbelSurface::isDark(this)), 0.85));
    auto* chips = new QHBoxLayout;
    // This list has its own order, with the transfer ahead of the card, so it repeats the Yappy
    // condition instead of using offeredMethods().
    QStringList codes = {QStringLiteral("cash"), QStringLiteral("bank_transfer"), QStringLiteral("card")};
    if (m_session.yappyEnabled())
        codes << QStringLiteral("yappy");
    codes << QStringLiteral("other");
    for (const QString& code : codes) {
        auto* chip = new QPushButton(methodTitle(code), card);
        chip->setObjectName(QStringLiteral("editChangeChip_") + code);
        const QColor color = methodColor(code);
        chip->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:11px;padding:3px 10px;font-weight:600;}")
                                .arg(color.name(), OrbelSurface::withOpacity(color, 0.16).name(QColor::HexArgb)));
        // Only the method is passed on; the amount of the new change line is left to the
        // controller.
        connect(chip, &QPushButton::clicked, this, [this, code] { m_vm->addChange(code); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    c->addLayout(chips);
    // Each change line is a bare layout whose widgets are children of the card, so removing the
    // card takes them all along.
    for (const EditPay& pay : m_vm->changePays()) {
        const QUuid id = pay.id;
        const auto current = [this, id]() -> EditPay {
            for (const EditPay& p : m_vm->changePays())
                if (p.id == id)
                    return p;
            return EditPay{id, std::nullopt, QStringLiteral("cash"), 0, QDateTime::currentDateTime()};
        };
        auto* r = new QHBoxLayout;
        auto* icon2 = new QLabel(card);
        icon2->setPixmap(Icons::tinted(methodIcon(pay.method), 14, methodColor(pay.method), devicePixelRatioF()));
        r->addWidget(icon2);
        auto* picker = methodPicker(pay.method, card);
        picker->setObjectName(QStringLiteral("editChangeMethod"));
        connect(picker, &OrbelSelect::chosen, this, [this, picker, current] {
            EditPay next = current();
            next.method = picker->selection().toString();
            m_vm->updateChange(next);
        });
        r->addWidget(picker, 1);
        auto* amount = new OrbelLineEdit(card);
        amount->setObjectName(QStringLiteral("editChangeAmount"));
        amount->setPlaceholderText(QStringLiteral("0.00"));
        amount->setAlignment(Qt::AlignRight);
        amount->setText(DisplayFormat::amount(pay.amount));
        // Follows the same rules as a payment's amount, but looks up and updates the change lines,
        // which the controller keeps in a separate list.
        connect(amount, &QLineEdit::textEdited, this, [this, current](const QString& text) {
            QString refusal;
            const std::optional<double> typed = DisplayFormat::parseAmount(text, &refusal);
            const EditPay now = current();
            // A refused text is held as such: the save says why, it never
            // sends the amount read before it.
            if (!typed && !text.trimmed().isEmpty()) {
                m_vm->setUnreadableAmount(now.id, refusal);
                return;
            }
            m_vm->setUnreadableAmount(now.id, std::nullopt);
            EditPay next = now;
            next.amount = typed.value_or(0);
            m_vm->updateChange(next);
        });
        // Recorded by id so that refresh() can rewrite the field when the controller alters the
        // amount.
        m_changeAmounts.insert(id, amount);
        r->addWidget(amount, 1);
        auto* remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("editDeleteChange"));
        remove->setIcon(Icons::tinted(QStringLiteral("trash"), 13, kRed, devicePixelRatioF()));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this, id] { m_vm->deleteChange(id); });
        r->addWidget(remove);
        c->addLayout(r);
    }
    m_changeFooter = label(QString(), card, {}, 0.95, QFont::DemiBold);
    m_changeFooter->setObjectName(QStringLiteral("editChangeFooter"));
    c->addWidget(m_changeFooter);
    return card;
}

// The rebuild decision comes first because the lines after it write into widgets that a rebuild
// replaces.
void InvoiceEditView::refresh()
{
    const QString now = structure();
    const QString change = changeStructure();
    if (now != m_structure) {
        m_structure = now;
        // rebuildRows() makes the change card too, so its text is stored here as well; otherwise
        // the next refresh would build the card a second time.
        m_changeStructure = change;
        rebuildRows();
    } else if (change != m_changeStructure) {
        m_changeStructure = change;
        rebuildChange();
    }
    const double due = m_vm->amountDue();
    const double paid = m_vm->paidTotal();
    m_statTotal->setText(money(due));
    m_statPaid->setText(money(paid));
    tint(m_statPaid, QColor::fromRgbF(0.45f, 0.92f, 0.62f));
    m_statPending->setText(money(m_vm->pending()));
    // A cent of tolerance absorbs rounding in the sums: with 20.00 due, 19.50 received leaves 0.50
    // and shows orange, while 19.995 leaves 0.005 and counts as settled.
    tint(m_statPending, due - paid > 0.01 ? kOrange : QColor::fromRgbF(0.45f, 0.92f, 0.62f));
    m_tileAccount->setText(money(due));
    m_tileReceived->setText(money(paid));
    // With 18.50 due and 20.00 received, the third tile reads "CAMBIO" and 1.50. With 15.00
    // received it reads "PENDIENTE" and 3.50. The headings are written in capitals here because
    // the tile's upper-casing ran only once, when it was built.
    if (m_vm->hasChange()) {
        m_tileThirdTitle->setText(QStringLiteral("CAMBIO"));
        m_tileThird->setText(money(m_vm->change()));
        tint(m_tileThird, kOrange);
    } else {
        m_tileThirdTitle->setText(QStringLiteral("PENDIENTE"));
        m_tileThird->setText(money(m_vm->pending()));
        tint(m_tileThird, due - paid > 0.01 ? kOrange : kGreen);
    }
    if (m_changeTotal)
        m_changeTotal->setText(money(m_vm->change()));
    if (m_changeFooter) {
        // Negative when too much is assigned. With 1.50 of change, 2.00 assigned gives -0.50,
        // shown with its sign turned as 0.50 too much; 1.00 assigned gives 0.50 still to assign;
        // 1.50 assigned falls to the last branch, which shows the assigned sum in green.
        const double unassigned = m_vm->unassignedChange();
        if (m_vm->overAssigned()) {
            // More change assigned than is due: orange, and the save refuses it.
            m_changeFooter->setText(QStringLiteral("Cambio asignado de más ") + money(-unassigned));
            tint(m_changeFooter, kOrange);
        } else if (unassigned >= 0.01) {
            m_changeFooter->setText(QStringLiteral("Falta asignar el cambio ") + money(unassigned));
            tint(m_changeFooter, kOrange);
        } else {
            m_changeFooter->setText(QStringLiteral("Cambio asignado ") + money(m_vm->changeAssigned()));
            tint(m_changeFooter, kGreen);
        }
    }
    // A suggestion may have moved a change amount the user is not typing in.
    for (const EditPay& pay : m_vm->changePays()) {
        // The lookup gives null for a change line without a field, as when no card is shown. The
        // field with focus is skipped so that its text is not reformatted under the cursor.
        QLineEdit* field = m_changeAmounts.value(pay.id);
        if (field && !field->hasFocus())
            field->setText(DisplayFormat::amount(pay.amount));
    }
    // Turning the button off during a save keeps a second click from starting another. Change
    // assigned in excess and unreadable amounts do not turn it off: the user can still press it,
    // and the controller then answers with the reason.
    m_save->setEnabled(!m_vm->saving() && !m_vm->lines().isEmpty() && !m_vm->missingFigure());
    m_save->setText(m_vm->saving() ? QStringLiteral("Guardando…") : QStringLiteral("Guardar"));
    const std::optional<QString> error = m_vm->error();
    // Runs on each refresh, so the line disappears as soon as the controller holds no error.
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
}

void InvoiceEditView::showEvent(QShowEvent* event)
{
    OrbelSheet::showEvent(event);
}
