/*
 * Builds the payment sheet and ties it to the shared form and the controller. Each input writes
 * its changes straight into the form, so saving reads the form and not the widgets. The
 * controller's changed signal drives refresh, which shows the action error and blocks the save
 * button while an action runs. Saving starts the form's coroutine: the sheet closes on success and
 * otherwise stays open with the input kept. Controller and form are held by reference and must
 * outlive the sheet.
 */
#include "purchases/PurchasePaySheet.h"

#include "purchases/PurchaseLook.h"
#include "ui/L10n.h"
#include "purchases/PurchasePayForm.h"
#include "purchases/PurchasesController.h"
#include "ui/Icons.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Puts a small caption above a field. The field is moved into the new box, which then owns it, so
// the caller places the returned box in its layout and not the field itself.
QWidget* captioned(const QString& caption, QWidget* field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    QLabel* l = PurchaseLook::label(caption, box, 0.85);
    // A palette role instead of a fixed colour lets the caption follow the light or dark palette.
    l->setForegroundRole(QPalette::PlaceholderText);
    v->addWidget(l);
    field->setParent(box);
    v->addWidget(field);
    return box;
}

} // namespace

PurchasePaySheet::PurchasePaySheet(PurchasesController& controller, PurchasePayForm& form, std::optional<QString> token,
                                   QWidget* parent)
    : OrbelSheet(parent)
    , m_vm(controller)
    , m_form(form)
    , m_token(std::move(token))
{
    setObjectName(QStringLiteral("purchasePaySheet"));
    setMinimumSize(600, 480);
    // Read once for the icon and the button's text, so the form must be filled by openNew or
    // beginEditing before the sheet is built.
    const bool editing = m_form.editingPaymentID.has_value();

    auto* head = new QHBoxLayout(header());
    head->setContentsMargins(20, 16, 20, 16);
    auto* icon = new QLabel(header());
    icon->setPixmap(Icons::tinted(editing ? QStringLiteral("pencil.circle.fill") : QStringLiteral("plus.circle.fill"), 24,
                                  Qt::white));
    head->addWidget(icon);
    auto* titles = new QVBoxLayout;
    m_title = PurchaseLook::label(titleText(), header(), 1.15, true);
    m_title->setObjectName(QStringLiteral("purchasePayTitle"));
    titles->addWidget(m_title);
    QLabel* ref = PurchaseLook::label(m_vm.selected() ? m_vm.selected()->refNo : QString(), header(), 0.8);
    titles->addWidget(ref);
    head->addLayout(titles);
    head->addStretch(1);
    auto* close = new QPushButton(Icons::icon(QStringLiteral("xmark")), QStringLiteral("Cerrar"), header());
    close->setObjectName(QStringLiteral("purchasePayClose"));
    // The open state is also kept in the form, so closing by this button has to clear it there
    // before the dialog is rejected.
    connect(close, &QPushButton::clicked, this, [this] {
        m_form.show = false;
        reject();
    });
    head->addWidget(close);

    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    m_error = PurchaseLook::label(QString(), body());
    m_error->setObjectName(QStringLiteral("purchasePayError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("QLabel{color:rgb(220,53,69);background:rgba(220,53,69,0.08);"
                                          "border-radius:10px;padding:8px;}"));
    column->addWidget(m_error);

    // The choices are built once, from the purchase as it is known when the sheet is created.
    const QList<POSPaymentMethod> methods = PurchasePayForm::offeredMethods(m_vm.record());
    OrbelSelectChoices choices;
    // The code is the value behind each label. It is what lands in the form and what save compares
    // to find the account.
    for (const POSPaymentMethod& method : methods)
        choices.append(OrbelSelectChoice{method.code, method.label, std::nullopt});
    m_method = new OrbelSelect(L10n::t(QStringLiteral("buyd.method")), choices, QStringLiteral("creditcard"), body());
    m_method->setObjectName(QStringLiteral("purchasePayMethod"));
    // The list gets a search only when it is long: six methods show none, seven do.
    m_method->setSearchable(methods.size() > 6);
    // Set before the signal is connected, so showing the form's value does not write it back into
    // the form.
    m_method->setSelection(m_form.method);
    connect(m_method, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& value) { m_form.method = value.toString(); });
    column->addWidget(captioned(L10n::t(QStringLiteral("buyd.method")), m_method, body()));

    auto* row = new QHBoxLayout;
    // The text is given at construction, ahead of the connection, so the first fill does not echo
    // into the form. The reference and note fields below do the same.
    m_amount = new QLineEdit(m_form.amount);
    m_amount->setObjectName(QStringLiteral("purchasePayAmount"));
    m_amount->setPlaceholderText(QStringLiteral("0.00"));
    connect(m_amount, &QLineEdit::textChanged, this, [this](const QString& text) { m_form.amount = text; });
    row->addWidget(captioned(L10n::t(QStringLiteral("buyd.amount")), m_amount, body()), 1);
    m_date = new OrbelCalendarField(L10n::t(QStringLiteral("buy.payDate")), m_form.date, true, body());
    m_date->setObjectName(QStringLiteral("purchasePayDate"));
    connect(m_date, &OrbelCalendarField::dateChanged, this, [this](const QDateTime& when) { m_form.date = when; });
    // The date control is not wrapped by captioned, so it is aligned to the bottom to sit level
    // with the amount's input and not with the caption above it. Equal stretch gives both half of
    // the row.
    row->addWidget(m_date, 1, Qt::AlignBottom);
    column->addLayout(row);

    m_reference = new QLineEdit(m_form.reference);
    m_reference->setObjectName(QStringLiteral("purchasePayReference"));
    m_reference->setPlaceholderText(L10n::t(QStringLiteral("buyd.referenceHint")));
    connect(m_reference, &QLineEdit::textChanged, this, [this](const QString& text) { m_form.reference = text; });
    column->addWidget(captioned(L10n::t(QStringLiteral("buyd.referenceField")), m_reference, body()));
    m_note = new QLineEdit(m_form.note);
    m_note->setObjectName(QStringLiteral("purchasePayNote"));
    m_note->setPlaceholderText(L10n::t(QStringLiteral("buyd.noteHint")));
    connect(m_note, &QLineEdit::textChanged, this, [this](const QString& text) { m_form.note = text; });
    column->addWidget(captioned(L10n::t(QStringLiteral("buyd.note")), m_note, body()));

    auto* line = new QFrame(body());
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    auto* footer = new QHBoxLayout;
    QLabel* hint = PurchaseLook::label(L10n::t(QStringLiteral("buyd.balanceHint")), body(), 0.85);
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setWordWrap(true);
    footer->addWidget(hint, 1);
    m_save = new QPushButton(Icons::icon(QStringLiteral("checkmark")),
                             L10n::t(editing ? QStringLiteral("buy.saveChanges") : QStringLiteral("buyd.recordPayment")), body());
    m_save->setObjectName(QStringLiteral("purchasePaySave"));
    m_save->setMinimumHeight(36);
    m_save->setStyleSheet(PurchaseLook::primaryButtonStyle(OrbelSurface::isDark(body())));
    // As the dialog's default button it also answers to Enter.
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &PurchasePaySheet::save);
    footer->addWidget(m_save);
    column->addLayout(footer);
    column->addStretch(1);

    // Connected and run last because refresh uses the error label and the save button, which must
    // exist by then. The direct call hides the empty error panel and sets the button without
    // waiting for a first signal.
    connect(&m_vm, &PurchasesController::changed, this, &PurchasePaySheet::refresh);
    refresh();
}

PurchasePaySheet::~PurchasePaySheet() = default;

QString PurchasePaySheet::titleText() const
{
    return L10n::t(m_form.editingPaymentID ? QStringLiteral("buyd.editPayment") : QStringLiteral("buyd.recordPayment"));
}

QString PurchasePaySheet::errorText() const
{
    // isHidden tells whether the panel itself was hidden, so the text is also returned while the
    // whole sheet is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

// The form's own check and a refusal by the server both arrive as the controller's action error,
// so both appear in this one panel. The button's state comes from the same signal, which keeps a
// second press from sending the payment again while one is running.
void PurchasePaySheet::refresh()
{
    const std::optional<QString>& error = m_vm.actionError();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_save->setEnabled(!m_vm.actionBusy());
}

void PurchasePaySheet::save()
{
    // The sheet can be closed and destroyed while the request is running, so the callback checks
    // this pointer before it touches any member.
    QPointer<PurchasePaySheet> self(this);
    QCoro::connect(m_form.save(m_vm, m_token), this, [self](bool ok) {
        // A failure needs nothing more here, since its message reaches the panel through the
        // controller and refresh.
        if (!self || !ok)
            return;
        // The form is closed before accept, so code that reacts to the accepted dialog already
        // finds it closed.
        self->m_form.saved();
        self->accept();
    });
}
