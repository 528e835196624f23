/*
 * Builds the expense form and keeps its widgets in step with the fields of the controller it owns.
 * The constructor lays out the header, four numbered cards and the upload panel, then connects the
 * inputs so that they write to the controller. Data flows back through refresh(), which rewrites
 * the widgets after the controller's changed() and after edits that affect other parts of the
 * form; m_refreshing keeps that rewriting from being taken for user input in the date and the
 * notes. start() has to be called to load the data. save() first collects text still being typed,
 * then leaves the storing to the controller, whose done() is passed on.
 */
#include "expenses/ExpenseEditorView.h"

#include "core/DisplayFormat.h"
#include "ui/InputGuard.h"
#include "ui/ChildConnections.h"

#include "expenses/ExpenseEditorController.h"
#include "expenses/ExpensesListModel.h"

#include "backend/AuthSession.h"
#include "photos/MobilePhotoBridge.h"
#include "photos/MobilePhotoUploadPanel.h"
#include "ui/Icons.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"
#include "ui/AppAppearance.h"
#include "ui/StyleColour.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace {

// A captioned field. Text fields take the selects' height, so that a row of
// them ends level with the date card beside them (caption, gap and field
// make its 56 px).
QWidget* field(const QString& label, QWidget* control, QWidget* parent)
{
    // Only line edits are resized; the other controls, above all the multi-line notes, keep their
    // own height.
    if (qobject_cast<QLineEdit*>(control))
        control->setFixedHeight(34);
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = new QLabel(label, box);
    caption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(caption);
    column->addWidget(control);
    return box;
}

// Places the cells row by row, three to a row. With five cells, the one at index 4 lands in row 4
// / 3 = 1, column 4 % 3 = 1, and the last place stays free.
QWidget* grid(const QList<QWidget*>& cells, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QGridLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(12);
    for (int n = 0; n < cells.size(); ++n)
        layout->addWidget(cells.at(n), n / 3, n % 3);
    // The three columns share the width equally whatever the number of cells, so the fields of
    // different cards line up with each other.
    for (int c = 0; c < 3; ++c)
        layout->setColumnStretch(c, 1);
    return box;
}

// Returns the box without choices. Most are filled by refresh(), because their content depends on
// the loaded lists.
OrbelSelect* select(const QString& placeholder, const QString& icon, bool searchable, QWidget* parent)
{
    auto* s = new OrbelSelect(parent);
    s->setPlaceholder(placeholder);
    s->setIcon(icon);
    s->setSearchable(searchable);
    return s;
}

// Puts an entry with id 0 in front of the list. 0 is also the controller's value for nothing
// chosen, so picking that entry clears the field and a cleared field selects that entry. Works for
// any list whose entries have an id and a name.
template<typename List>
OrbelSelectChoices idChoices(const QString& empty, const List& list)
{
    OrbelSelectChoices out{{QVariant(qint64(0)), empty, std::nullopt}};
    for (const auto& entry : list)
        out.append({QVariant(qint64(entry.id)), entry.name, std::nullopt});
    return out;
}

// A number typed in the user's locale or with a point ("12.50" in a comma
// locale is 12.5, not 12); nothing when neither reads it.
std::optional<double> readDecimal(const QString& text)
{
    return DisplayFormat::parseAmount(text);
}

// Text that does not read keeps `current`.
double readNumber(const QString& text, double current)
{
    return readDecimal(text).value_or(current);
}

// Reads by the user's locale after trimming. Text that is not a whole number, such as "abc" or an
// empty field, keeps the current value, so a slip does not turn an interval of 3 into 0.
qint64 readInteger(const QString& text, qint64 current)
{
    bool ok = false;
    const qint64 value = QLocale().toLongLong(text.trimmed(), &ok);
    return ok ? value : current;
}

} // namespace

// Builds the form and connects it, but loads nothing; start() does that. The session is captured
// by reference for later token reads, so it has to outlive this editor. The controller is a child
// of the view and goes away with it.
ExpenseEditorView::ExpenseEditorView(AuthSession& session, const std::optional<RemoteExpense>& expense,
                                     QWidget* parent)
    : QWidget(parent)
    , m_state(new ExpenseEditorController([&session] { return session.accessToken(); }, expense, this))
{
    setObjectName(QStringLiteral("expenseEditor"));
    InputGuard::markHoldsInput(this);
    setMinimumSize(840, 680);
    setAutoFillBackground(true);
    // The colours below are worked out from this one reading and written into the palette and
    // style sheet as fixed values.
    const bool dark = OrbelSurface::isDark(this);
    QPalette back = palette();
    back.setColor(QPalette::Window, OrbelSurface::pageBackground(dark));
    setPalette(back);
    // The scrolling page paints the form background itself: under this
    // style sheet it would otherwise take the style's own window colour.
    setStyleSheet(QStringLiteral("#expenseSection{background:%1;border:1px solid %2;border-radius:12px;}"
                                 "#expenseEditorPage{background:%3;}")
                      .arg(OrbelSurface::sectionCardFill(dark).name(QColor::HexArgb),
                           OrbelSurface::sectionCardBorder(dark).name(QColor::HexArgb),
                           OrbelSurface::pageBackground(dark).name(QColor::HexArgb)));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header bar.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("expenseEditorHeader"));
    // A plain widget needs this attribute to have its style sheet background, here the gradient,
    // painted by the style.
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#expenseEditorHeader{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                                      "stop:0 %1,stop:1 rgb(20,97,107));} QLabel{color:white;}")
                           .arg(OrbelSurface::accent().name()));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 16, 20, 16);
    barRow->setSpacing(14);
    auto* tileIcon = new QLabel(bar);
    tileIcon->setFixedSize(44, 44);
    tileIcon->setAlignment(Qt::AlignCenter);
    tileIcon->setStyleSheet(QStringLiteral("background:rgba(255,255,255,41);border-radius:12px;"));
    // The icon is drawn for the screen's pixel ratio, so it stays sharp on high-density displays.
    tileIcon->setPixmap(Icons::tinted(QStringLiteral("banknote.fill"), 16, Qt::white, devicePixelRatioF()));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* heading = new QLabel(expense ? QStringLiteral("Editar gasto") : QStringLiteral("Nuevo gasto"), bar);
    heading->setObjectName(QStringLiteral("expenseEditorTitle"));
    QFont big = heading->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    heading->setFont(big);
    auto* sub = new QLabel(QStringLiteral("Todos los datos disponibles en el sistema"), bar);
    // The label's own sheet wins over the white that the bar's sheet gives its labels, which makes
    // this line fainter than the heading.
    sub->setStyleSheet(QStringLiteral("color:rgba(255,255,255,184);"));
    titles->addWidget(heading);
    titles->addWidget(sub);
    auto* close = new QPushButton(QStringLiteral("Cerrar"), bar);
    close->setObjectName(QStringLiteral("expenseEditorClose"));
    close->setMinimumHeight(36);
    close->setStyleSheet(QStringLiteral("QPushButton{color:rgba(255,255,255,235);font-weight:600;border:none;"
                                        "border-radius:18px;padding:0 16px;background:rgba(255,255,255,36);}"));
    m_save = new QPushButton(Icons::icon(QStringLiteral("checkmark.circle.fill")), QStringLiteral("Guardar"), bar);
    m_save->setObjectName(QStringLiteral("expenseEditorSave"));
    m_save->setMinimumHeight(36);
    m_save->setDefault(true);
    // This rule names no button state, so by itself it would colour a disabled button like an
    // enabled one. The extra rule is appended after it and follows the dark or light appearance.
    m_save->setStyleSheet(QStringLiteral(
        "QPushButton{color:white;font-weight:700;border:1px solid rgba(255,255,255,90);border-radius:18px;"
        "padding:0 16px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 rgb(20,97,107));}")
                              .arg(OrbelSurface::accent().name())
                          + disabledButtonRule(AppAppearance::shared().effectiveDark()));
    barRow->addWidget(tileIcon);
    barRow->addLayout(titles);
    barRow->addStretch(1);
    barRow->addWidget(close);
    barRow->addWidget(m_save);
    root->addWidget(bar);
    // Leaves the editor directly, without passing through save().
    connect(close, &QPushButton::clicked, this, &ExpenseEditorView::done);
    connect(m_save, &QPushButton::clicked, this, &ExpenseEditorView::save);
    // A default button inside a plain widget answers no key: Return and
    // Enter save from any field of the editor, except in the notes, where
    // they start a new line.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The shortcut takes the key before the notes see it, so the line break has to be
            // inserted here.
            if (m_notes && m_notes->hasFocus()) {
                m_notes->insertPlainText(QStringLiteral("\n"));
                return;
            }
            // A shortcut is not stopped by a disabled button, so the button's state is checked
            // here as well.
            if (m_save->isEnabled())
                save();
        });
    }

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("expenseEditorError"));
    m_error->setStyleSheet(QStringLiteral("color:white;background:rgb(200,50,40);padding:8px 20px;"));
    // Stays hidden until refresh() finds an error in the controller.
    m_error->hide();
    root->addWidget(m_error);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("expenseEditorPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    // Card 1.
    m_branch = select(QStringLiteral("Seleccione sucursal"), QStringLiteral("building.2"), true, page);
    m_branch->setObjectName(QStringLiteral("expenseBranch"));
    // Captioned like the other fields and as tall, so its row stays level.
    m_date = new OrbelCalendarField(QString(), QDateTime::currentDateTime(), true, page);
    m_date->setObjectName(QStringLiteral("expenseDate"));
    m_date->setCompact(true);
    m_ref = new QLineEdit(page);
    m_ref->setObjectName(QStringLiteral("expenseRefNo"));
    m_ref->setPlaceholderText(QStringLiteral("Automática"));
    m_title = new QLineEdit(page);
    m_title->setObjectName(QStringLiteral("expenseTitle"));
    m_title->setPlaceholderText(QStringLiteral("Ej. Alquiler de agosto"));
    m_paymentTo = new QLineEdit(page);
    // Free text, separate from the contact chosen in the second card; the two are stored in
    // different fields.
    m_paymentTo->setObjectName(QStringLiteral("expensePaymentTo"));
    m_paymentTo->setPlaceholderText(QStringLiteral("Persona o empresa"));
    column->addWidget(section(1, QStringLiteral("Datos principales"),
                              QStringLiteral("Sucursal, referencia e identificación"),
                              grid({field(QStringLiteral("Sucursal *"), m_branch, page), field(QStringLiteral("Fecha *"), m_date, page),
                                    field(QStringLiteral("Referencia"), m_ref, page),
                                    field(QStringLiteral("Título del gasto"), m_title, page),
                                    field(QStringLiteral("Pagado a"), m_paymentTo, page)},
                                   page)));

    // Card 2.
    m_amount = new QLineEdit(page);
    m_amount->setObjectName(QStringLiteral("expenseAmount"));
    m_amount->setPlaceholderText(QStringLiteral("0.00"));
    m_category = select(QStringLiteral("Sin categoría"), QStringLiteral("folder"), true, page);
    m_sub = select(QStringLiteral("Sin subcategoría"), QStringLiteral("folder.fill"), true, page);
    m_tax = select(QStringLiteral("Ninguno"), QStringLiteral("percent"), true, page);
    m_contact = select(QStringLiteral("Sin contacto"), QStringLiteral("person.crop.circle"), true, page);
    m_user = select(QStringLiteral("Sin asignar"), QStringLiteral("person.fill"), true, page);
    // A plain text editor, so pasted formatting is not kept and the notes are stored as bare text.
    m_notes = new QPlainTextEdit(page);
    m_notes->setMinimumHeight(70);
    auto* classify = new QWidget(page);
    auto* classifyColumn = new QVBoxLayout(classify);
    classifyColumn->setContentsMargins(0, 0, 0, 0);
    classifyColumn->setSpacing(12);
    classifyColumn->addWidget(grid({field(QStringLiteral("Monto total *"), m_amount, page),
                                    field(QStringLiteral("Categoría"), m_category, page),
                                    field(QStringLiteral("Subcategoría"), m_sub, page),
                                    field(QStringLiteral("Impuesto aplicable"), m_tax, page),
                                    field(QStringLiteral("Contacto"), m_contact, page),
                                    field(QStringLiteral("Gasto para"), m_user, page)},
                                   page));
    classifyColumn->addWidget(field(QStringLiteral("Notas"), m_notes, page));
    column->addWidget(section(2, QStringLiteral("Clasificación y detalle"),
                              QStringLiteral("Importe, impuestos y responsables"), classify));

    // Photos and PDFs sent from a phone, filed under this editor's session
    // and uploaded once the expense exists on the server.
    column->addWidget(new MobilePhotoUploadPanel(MobilePhotoBridge::shared(), m_state->attachmentSessionID,
                                                 QStringLiteral("expense"), true, page));

    // Cards 3 and 4.
    auto* options = new QWidget(page);
    auto* optionsColumn = new QVBoxLayout(options);
    optionsColumn->setContentsMargins(0, 0, 0, 0);
    m_refund = new QCheckBox(QStringLiteral("Este movimiento es un reembolso"), options);
    m_refund->setObjectName(QStringLiteral("expenseRefund"));
    m_recurring = new QCheckBox(QStringLiteral("Gasto recurrente"), options);
    m_recurring->setObjectName(QStringLiteral("expenseRecurring"));
    // One container for the recurrence fields, so refresh() can show or hide them together.
    m_recurRow = new QWidget(options);
    auto* recurLayout = new QHBoxLayout(m_recurRow);
    recurLayout->setContentsMargins(0, 0, 0, 0);
    m_interval = new QLineEdit(m_recurRow);
    m_interval->setPlaceholderText(QStringLiteral("1"));
    m_period = select(QStringLiteral("Periodo"), QStringLiteral("calendar"), false, m_recurRow);
    // The first part of an entry is the stored value and the second the label. The value goes
    // unchanged into recurType and on into the record, and refresh() compares it with "months", so
    // renaming one here would break both.
    m_period->setChoices({{QStringLiteral("days"), QStringLiteral("Días"), std::nullopt},
                          {QStringLiteral("months"), QStringLiteral("Meses"), std::nullopt},
                          {QStringLiteral("years"), QStringLiteral("Años"), std::nullopt}});
    m_repeatOn = new QLineEdit(m_recurRow);
    m_repeatOn->setPlaceholderText(QStringLiteral("1"));
    m_repetitions = new QLineEdit(m_recurRow);
    m_repetitions->setPlaceholderText(QStringLiteral("0 = ilimitado"));
    // The captioned box is kept rather than the line edit alone, so that hiding it takes the
    // caption along.
    m_repeatOnField = field(QStringLiteral("Repetir el día"), m_repeatOn, m_recurRow);
    recurLayout->addWidget(field(QStringLiteral("Cada"), m_interval, m_recurRow));
    recurLayout->addWidget(field(QStringLiteral("Periodo"), m_period, m_recurRow));
    recurLayout->addWidget(m_repeatOnField);
    recurLayout->addWidget(field(QStringLiteral("Repeticiones"), m_repetitions, m_recurRow));
    optionsColumn->addWidget(m_refund);
    optionsColumn->addWidget(m_recurring);
    optionsColumn->addWidget(m_recurRow);
    optionsColumn->addStretch(1);

    auto* payment = new QWidget(page);
    auto* paymentColumn = new QVBoxLayout(payment);
    paymentColumn->setContentsMargins(0, 0, 0, 0);
    // Has no choices yet: they belong to the branch, and refresh() sets them again when the branch
    // changes.
    m_method = select(QStringLiteral("Método"), QStringLiteral("creditcard"), false, payment);
    m_paid = new QLineEdit(payment);
    m_paid->setObjectName(QStringLiteral("expensePaidNow"));
    m_paid->setPlaceholderText(QStringLiteral("0.00"));
    m_payNote = new QLineEdit(payment);
    m_payNote->setPlaceholderText(QStringLiteral("Referencia u observación"));
    paymentColumn->addWidget(field(QStringLiteral("Método"), m_method, payment));
    paymentColumn->addWidget(field(QStringLiteral("Monto pagado"), m_paid, payment));
    paymentColumn->addWidget(field(QStringLiteral("Nota del pago"), m_payNote, payment));
    auto* balanceRow = new QHBoxLayout;
    auto* balanceLabel = new QLabel(QStringLiteral("Saldo"), payment);
    balanceLabel->setForegroundRole(QPalette::PlaceholderText);
    // Not an input. refresh() fills it with the controller's balance().
    m_balance = new QLabel(payment);
    m_balance->setObjectName(QStringLiteral("expenseBalance"));
    QFont bold = m_balance->font();
    bold.setBold(true);
    m_balance->setFont(bold);
    m_balance->setStyleSheet(QStringLiteral("color:rgb(255,149,0);"));
    balanceRow->addWidget(balanceLabel);
    balanceRow->addStretch(1);
    balanceRow->addWidget(m_balance);
    paymentColumn->addLayout(balanceRow);

    // The two cards share the width equally and are aligned to the top, so the options card does
    // not stretch to the height of the payment card when its recurrence row is hidden.
    auto* pair = new QHBoxLayout;
    pair->setSpacing(14);
    pair->addWidget(section(3, QStringLiteral("Opciones"), QStringLiteral("Reembolso y recurrencia"), options), 1,
                    Qt::AlignTop);
    pair->addWidget(section(4, QStringLiteral("Pago inicial"), QStringLiteral("Puede dejar el gasto pendiente"),
                            payment),
                    1, Qt::AlignTop);
    column->addLayout(pair);
    column->addStretch(1);
    // Done once the page has its layout, as QScrollArea requires: a layout added after this call
    // would not be taken into account.
    scroll->setWidget(page);
    root->addWidget(scroll, 1);

    // Each control writes its one field; nothing changes another field.
    ExpenseEditorController& s = *m_state;
    // A value that is not a number reads as 0, which the controller takes as nothing chosen.
    const auto intOf = [](const QVariant& v) { return v.toLongLong(); };
    // The refresh is needed because the payment methods and the save rule depend on the branch.
    connect(m_branch, &OrbelSelect::selectionChanged, this, [this, &s, intOf](const QVariant& v) {
        s.branchID = intOf(v);
        refresh();
    });
    // Refreshes so that the sub-category list follows the new category.
    connect(m_category, &OrbelSelect::selectionChanged, this, [this, &s, intOf](const QVariant& v) {
        s.categoryID = intOf(v);
        refresh();
    });
    // Nothing else on the form depends on this field or on the tax, contact and user below, so
    // these handlers only store the choice.
    connect(m_sub, &OrbelSelect::selectionChanged, this, [&s, intOf](const QVariant& v) { s.subCategoryID = intOf(v); });
    connect(m_tax, &OrbelSelect::selectionChanged, this, [&s, intOf](const QVariant& v) { s.taxID = intOf(v); });
    connect(m_contact, &OrbelSelect::selectionChanged, this, [&s, intOf](const QVariant& v) { s.contactID = intOf(v); });
    connect(m_user, &OrbelSelect::selectionChanged, this, [&s, intOf](const QVariant& v) { s.userID = intOf(v); });
    // The repeat day applies to months alone, so the row is refreshed to show or hide it.
    connect(m_period, &OrbelSelect::selectionChanged, this, [this, &s](const QVariant& v) {
        s.recurType = v.toString();
        refresh();
    });
    connect(m_method, &OrbelSelect::selectionChanged, this, [&s](const QVariant& v) { s.paymentMethod = v.toString(); });
    // refresh() sets the date itself. Without the guard that could pass for the user's choice, and
    // setDate() would then drop a stored date text that the save has to send back unchanged.
    connect(m_date, &OrbelCalendarField::dateChanged, this, [this, &s](const QDateTime& moment) {
        if (!m_refreshing)
            s.setDate(moment);
    });
    // textEdited is sent for typing and not for setText(), so these fields need no guard against
    // refresh().
    connect(m_ref, &QLineEdit::textEdited, this, [&s](const QString& t) { s.refNo = t; });
    connect(m_title, &QLineEdit::textEdited, this, [&s](const QString& t) { s.title = t; });
    connect(m_paymentTo, &QLineEdit::textEdited, this, [&s](const QString& t) { s.paymentTo = t; });
    connect(m_payNote, &QLineEdit::textEdited, this, [&s](const QString& t) { s.paymentNote = t; });
    // QPlainTextEdit has no signal for typing alone: textChanged also follows setPlainText(),
    // hence the guard.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this, &s] {
        if (!m_refreshing)
            s.notes = m_notes->toPlainText();
    });
    // Connects a line edit to an amount in the controller. The target is taken by reference and
    // outlives this lambda because it is a member of the controller. When 12 is typed into the
    // total, the amount becomes 1 and then 12, and the balance follows each step.
    const auto decimal = [this](QLineEdit* edit, double& target) {
        connect(edit, &QLineEdit::textEdited, this, [this, edit, &target] {
            // The save rule and the balance follow the typing.
            if (const std::optional<double> value = readDecimal(edit->text())) {
                target = *value;
                refresh();
            }
        });
        // Reads the text once more when editing ends. save() relies on this handler, since it
        // sends the same signal to collect what was typed.
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, &target] {
            target = readNumber(edit->text(), target);
            refresh();
        });
    };
    decimal(m_amount, s.amount);
    decimal(m_paid, s.paymentAmount);
    // Whole numbers are read when editing ends and not while typing, because neither the balance
    // nor the save rule depends on them.
    const auto integer = [this](QLineEdit* edit, qint64& target) {
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, &target] {
            target = readInteger(edit->text(), target);
            refresh();
        });
    };
    integer(m_interval, s.recurInterval);
    integer(m_repeatOn, s.repeatOn);
    integer(m_repetitions, s.repetitions);
    // A refund disables the recurrence box and hides its fields, so the form has to be refreshed.
    connect(m_refund, &QCheckBox::toggled, this, [this, &s](bool on) {
        s.isRefund = on;
        refresh();
    });
    connect(m_recurring, &QCheckBox::toggled, this, [this, &s](bool on) {
        s.recurring = on;
        refresh();
    });
    // Brings in what the controller changes by itself: lists loaded by bootstrap(), the busy state
    // and errors.
    connect(m_state, &ExpenseEditorController::changed, this, &ExpenseEditorView::refresh);
    connect(m_state, &ExpenseEditorController::done, this, &ExpenseEditorView::done);
    // Shows the controller's defaults at once, so the form is consistent before start() has loaded
    // anything.
    refresh();
}

// The child widgets are deleted by the QWidget destructor, when this class's own members are
// already gone. A signal sent by a child at that point must not reach the handlers above, so this
// has to happen here, while the view is still whole.
ExpenseEditorView::~ExpenseEditorView()
{
    orbel::ui::dropChildConnections(this);
}

// Wraps content in a numbered card. The card takes the parent that content has at the time of the
// call, so content must already have one; adding it to the layout then moves it into the card.
QWidget* ExpenseEditorView::section(int number, const QString& title, const QString& subtitle, QWidget* content)
{
    auto* card = new QWidget(content->parentWidget());
    // The editor's style sheet finds the cards by this name and gives them their fill, border and
    // rounded corners.
    card->setObjectName(QStringLiteral("expenseSection"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* badge = new QLabel(QString::number(number), card);
    badge->setFixedSize(26, 26);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("color:white;font-weight:700;border-radius:7px;background:%1;")
                             .arg(OrbelSurface::accent().name()));
    auto* texts = new QVBoxLayout;
    auto* name = new QLabel(title, card);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* detail = new QLabel(subtitle, card);
    detail->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(name);
    texts->addWidget(detail);
    // Keeps the badge level with the title instead of centring it against both lines of text.
    header->addWidget(badge, 0, Qt::AlignTop);
    header->addLayout(texts, 1);
    column->addLayout(header);
    // A soft rule under the title, not the style's dark sunken line.
    auto* line = new QFrame(card);
    line->setObjectName(QStringLiteral("sectionRule"));
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(128,128,128,70); border: none;"));
    column->addWidget(line);
    column->addWidget(content);
    return card;
}

// Loads the data once. A second load would seed the fields from the stored expense again and
// overwrite what the user has typed, so further calls do nothing.
void ExpenseEditorView::start()
{
    if (m_started)
        return;
    m_started = true;
    // The callback is empty because the results arrive through changed() and refresh(), first with
    // local data and then, online, with the server's.
    QCoro::connect(m_state->bootstrap(), this, [] {});
}

// The order matters: the typed text is collected first, so that canSave() judges what the fields
// show now and not what they held before. Storing, errors and closing are then up to the
// controller.
void ExpenseEditorView::save()
{
    // A field still being typed counts.
    for (QLineEdit* edit : {m_amount, m_paid, m_interval, m_repeatOn, m_repetitions})
        Q_EMIT edit->editingFinished();
    // An amount the reader refuses ("1.500" reads two ways) is never saved
    // as the last one it read: the save says why.
    const std::pair<QLineEdit*, QString> amounts[] = {{m_amount, QStringLiteral("Monto total")},
                                                      {m_paid, QStringLiteral("Monto pagado")}};
    for (const auto& [edit, name] : amounts) {
        QString refusal;
        if (!edit->text().trimmed().isEmpty() && !DisplayFormat::parseAmount(edit->text(), &refusal)) {
            m_state->refuse(name + QStringLiteral(": ") + refusal);
            return;
        }
    }
    // Return can arrive here while the button still looks enabled, before the last field was read,
    // so the rule is checked again on the collected values.
    if (!m_state->canSave())
        return;
    m_state->save();
}

// Copies the controller's state into the widgets. It can be called at any time and as often as
// needed: texts, date and notes are written only when they differ, and a field being typed in is
// left alone.
void ExpenseEditorView::refresh()
{
    m_refreshing = true;
    const ExpenseEditorController& s = *m_state;
    // For each box the choices are set before the selection, so that the selected id refers to the
    // list now in place.
    m_branch->setChoices(idChoices(QStringLiteral("Seleccione"), s.branches));
    m_branch->setSelection(qint64(s.branchID));
    // Entries with a parent are sub-categories and belong in the next box, so they are held back
    // here.
    QList<ExpenseCategoryOption> top;
    for (const ExpenseCategoryOption& option : s.categories) {
        if (!option.parentID)
            top.append(option);
    }
    m_category->setChoices(idChoices(QStringLiteral("Sin categoría"), top));
    m_category->setSelection(qint64(s.categoryID));
    m_sub->setChoices(idChoices(QStringLiteral("Sin subcategoría"), s.subs()));
    m_sub->setSelection(qint64(s.subCategoryID));
    // Without a category there is nothing for a sub-category to belong to.
    m_sub->setEnabled(s.categoryID != 0);
    // Built by hand instead of with idChoices() because the label also shows the rate. A rate of 0
    // shows just the name.
    OrbelSelectChoices taxes{{QVariant(qint64(0)), QStringLiteral("Ninguno"), std::nullopt}};
    for (const LocalTaxRate& rate : s.taxes)
        taxes.append({QVariant(rate.id),
                      rate.amount == 0 ? rate.name
                                       : QStringLiteral("%1 (%2)").arg(rate.name, DisplayFormat::percent(rate.amount)),
                      std::nullopt});
    m_tax->setChoices(taxes);
    m_tax->setSelection(qint64(s.taxID));
    m_contact->setChoices(idChoices(QStringLiteral("Sin contacto"), s.contacts));
    m_contact->setSelection(qint64(s.contactID));
    m_user->setChoices(idChoices(QStringLiteral("Sin asignar"), s.users));
    m_user->setSelection(qint64(s.userID));
    // The codes are the values that go into the payment, and the labels are for display.
    OrbelSelectChoices methods;
    for (const POSPaymentMethod& method : s.methods())
        methods.append({method.code, method.label, std::nullopt});
    m_method->setChoices(methods);
    // A search field appears from seven methods on; a shorter list can be taken in at a glance.
    m_method->setSearchable(methods.size() > 6);
    m_method->setSelection(s.paymentMethod);
    m_period->setSelection(s.recurType);
    if (m_date->date() != s.date)
        m_date->setDate(s.date);
    const QLocale locale;
    // Skips the focused field, since rewriting it would move the cursor and reformat a number
    // while it is being typed: "12.5" could change before its last digit is entered.
    const auto setText = [](QLineEdit* edit, const QString& text) {
        if (!edit->hasFocus() && edit->text() != text)
            edit->setText(text);
    };
    setText(m_ref, s.refNo);
    setText(m_title, s.title);
    setText(m_paymentTo, s.paymentTo);
    setText(m_payNote, s.paymentNote);
    // An amount of 0 is shown as an empty field, so the placeholder appears. This also covers an
    // edited expense whose total could not be read, which bootstrap() sets to 0.
    setText(m_amount, s.amount == 0 ? QString() : DisplayFormat::amount(s.amount));
    setText(m_paid, s.paymentAmount == 0 ? QString() : DisplayFormat::amount(s.paymentAmount));
    setText(m_interval, locale.toString(s.recurInterval));
    setText(m_repeatOn, locale.toString(s.repeatOn));
    setText(m_repetitions, locale.toString(s.repetitions));
    // The comparison spares the text while the user types, because setPlainText() resets the
    // cursor and the undo history.
    if (m_notes->toPlainText() != s.notes)
        m_notes->setPlainText(s.notes);
    // The boxes are set after the date and the notes for a reason: setChecked() sends toggled on a
    // change, whose handler calls refresh() again, and that inner run clears m_refreshing before
    // this one has ended. The nesting stops by itself, since the box then already has the right
    // state.
    m_refund->setChecked(s.isRefund);
    m_recurring->setChecked(s.recurring);
    // The tick remains while the box is disabled, so removing the refund mark restores the user's
    // recurrence.
    m_recurring->setEnabled(!s.isRefund);
    m_recurRow->setVisible(s.recurring && !s.isRefund);
    m_repeatOnField->setVisible(s.recurType == QLatin1String("months"));
    // Recomputed on each refresh, so it follows the total and the payment as they are typed.
    m_balance->setText(ExpensesListModel::money(s.balance()));
    // Goes grey while a save is running, without a branch, or with an amount of 0.
    m_save->setEnabled(s.canSave());
    m_save->setText(s.busy() ? QStringLiteral("Guardando…") : QStringLiteral("Guardar"));
    // An error left by the last attempt stays visible during further edits, until the controller
    // clears or replaces it.
    m_error->setVisible(s.error().has_value());
    m_error->setText(s.error().value_or(QString()));
    m_refreshing = false;
}
