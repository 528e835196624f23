/*
 * Lists held sales fetched from the server and emits the one the cashier chooses. Showing the
 * sheet starts a load, whose reply becomes rows; m_rows and the list widget are then filled in the
 * same order, because a click finds its sale by row number alone. A stack shows one page at a
 * time: spinner, message or list. A generation number ties each reply to the load that asked for
 * it, so a late answer cannot replace a newer one.
 */
#include "ParkedSalesSheet.h"

#include "backend/APIClient.h"
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "ui/POSChrome.h"
#include "sales/SalesController.h"
#include "ui/ElidedLabel.h"
#include "ui/L10n.h"
#include "ui/OrbelPopupHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <exception>

ParkedSalesSheet::ParkedSalesSheet(std::optional<QString> token, QWidget* parent)
    : OrbelSheet(parent)
    , m_token(std::move(token))
{
    setObjectName(QStringLiteral("parkedSalesSheet"));
    resize(520, 420);
    auto* head = new QHBoxLayout(header());
    head->setContentsMargins(18, 14, 18, 14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* title = new QLabel(L10n::t(QStringLiteral("pos.heldTitle")), header());
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.35);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    titles->addWidget(title);
    auto* hint = new QLabel(L10n::t(QStringLiteral("pos.heldHint")), header());
    hint->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.75);"));
    titles->addWidget(hint);
    head->addLayout(titles);
    head->addStretch();
    auto* close = new QPushButton(L10n::t(QStringLiteral("common.close")), header());
    close->setObjectName(QStringLiteral("parkedClose"));
    // Push buttons in a dialog are auto-default, so Return could press Close instead of opening
    // the selected sale.
    close->setAutoDefault(false);
    head->addWidget(close);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* column = new QVBoxLayout(body());
    m_stack = new QStackedWidget(body());
    auto* spinner = new QProgressBar(m_stack);
    spinner->setObjectName(QStringLiteral("parkedSpinner"));
    // An equal minimum and maximum turns the bar into a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    auto* spinnerPage = new QWidget(m_stack);
    auto* sp = new QVBoxLayout(spinnerPage);
    sp->addWidget(spinner, 0, Qt::AlignCenter);
    // This page must be added first, since setState reaches it as index 0 while the other pages
    // are found by pointer.
    m_stack->addWidget(spinnerPage);
    m_message = new QLabel(m_stack);
    m_message->setObjectName(QStringLiteral("parkedMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    m_stack->addWidget(m_message);
    m_list = new QListWidget(m_stack);
    m_list->setObjectName(QStringLiteral("parkedList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_list);
    column->addWidget(m_stack);
    // A click or Return opens the sale once; a double click must not open it twice.
    const auto open = [this](QListWidgetItem* item) {
        const int row = m_list->row(item);
        if (m_opened || row < 0 || row >= m_rows.size())
            return;
        // Set before the signal goes out, so a slot that runs its own event loop cannot let a
        // second click through.
        m_opened = true;
        Q_EMIT opened(m_rows[row].raw, m_rows[row].id);
    };
    // Where the platform activates items on a single click, one click raises both signals;
    // m_opened lets just the first through.
    connect(m_list, &QListWidget::itemActivated, this, open);
    connect(m_list, &QListWidget::itemClicked, this, open);
    setState(State::loading);
}

// Only a missing or unreadable id rejects a record, because the id is what opened passes on. The
// other fields fall back to a substitute.
std::optional<ParkedSalesSheet::Row> ParkedSalesSheet::rowOf(const QJsonObject& record)
{
    const auto id = JSONValue::toInt(record.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    // The flat contact_name wins; the nested contact object is read only when that is empty.
    QString name = JSONValue::textOr(record, "contact_name");
    if (name.isEmpty() && record.value(QStringLiteral("contact")).isObject())
        name = JSONValue::textOr(record.value(QStringLiteral("contact")).toObject(), "name");
    Row row;
    row.id = *id;
    // A record with id 57 and no invoice_no is listed as "#57".
    row.invoice = JSONValue::textAt(record, "invoice_no").value_or(QStringLiteral("#") + QString::number(*id));
    row.contact = name.isEmpty() ? QStringLiteral("\u2014") : name;
    // A total the server gave unreadable shows as missing, never as 0.
    row.total = JSONValue::toAmount(record.value(QStringLiteral("final_total"))).value_or(qQNaN());
    row.date = JSONValue::textOr(record, "transaction_date");
    row.raw = record;
    return row;
}

void ParkedSalesSheet::showEvent(QShowEvent* event)
{
    OrbelSheet::showEvent(event);
    load();
}

// Switches the visible page and leaves m_rows alone. Failed and empty share one label, so the text
// is set each time before the label is shown.
void ParkedSalesSheet::setState(State state)
{
    m_state = state;
    switch (state) {
    case State::loading:
        m_stack->setCurrentIndex(0);
        break;
    case State::failed:
        m_message->setText(L10n::t(QStringLiteral("pos.heldFailed")));
        m_stack->setCurrentWidget(m_message);
        break;
    case State::empty:
        m_message->setText(L10n::t(QStringLiteral("pos.heldEmpty")));
        m_stack->setCurrentWidget(m_message);
        break;
    case State::list:
        m_stack->setCurrentWidget(m_list);
        break;
    }
}

void ParkedSalesSheet::load()
{
    // If a second load starts while the first waits, m_generation goes from 1 to 2, and the first
    // reply, still carrying 1, is dropped.
    const quint64 generation = ++m_generation;
    setState(State::loading);
    if (!m_token) {
        // Without a session nothing was asked: that is not "no held sales".
        setState(State::failed);
        Q_EMIT loadFinished();
        return;
    }
    QPointer<ParkedSalesSheet> self(this);
    // The values come in as parameters, not captures: parameters are copied into the coroutine
    // frame, while captures would die with the temporary lambda at the first suspension.
    [](QPointer<ParkedSalesSheet> self, QString token, quint64 generation) -> QCoro::Task<> {
        std::optional<QJsonObject> reply;
        try {
            const APIClient::Query query{{QStringLiteral("is_suspend"), QStringLiteral("1")},
                                         {QStringLiteral("per_page"), QStringLiteral("40")},
                                         {QStringLiteral("order_by_date"), QStringLiteral("desc")}};
            // A sheet closed mid-read stops waiting for it.
            const QObject* owner = self.data();
            reply = co_await APIClient::shared().getJSON(QStringLiteral("sell"), query, token, owner);
        } catch (const std::exception&) {
            // An exception becomes an empty reply, so failures pass the same staleness check below
            // as good answers do.
            reply.reset();
        }
        // The sheet may have been destroyed during the wait, so the pointer is tested before any
        // member is read. A superseded load ends here without emitting loadFinished.
        if (!self || generation != self->m_generation)
            co_return;
        if (!reply) {
            // Rows from an earlier load are dropped too, so a failed reload leaves no old sale to
            // open.
            self->m_rows.clear();
            self->m_list->clear();
            self->setState(State::failed);
            Q_EMIT self->loadFinished();
            co_return;
        }
        QList<Row> rows;
        for (const QJsonObject& record : SalesController::extractList(*reply)) {
            // Records without an id are skipped before either container is filled, which keeps row
            // numbers matching.
            if (auto row = rowOf(record))
                rows.append(*row);
        }
        self->m_rows = rows;
        self->m_list->clear();
        for (const Row& row : rows) {
            // Passing the list as parent appends the item, so its row equals its index in m_rows.
            auto* item = new QListWidgetItem(self->m_list);
            auto* face = new QWidget;
            auto* h = new QHBoxLayout(face);
            h->setContentsMargins(12, 8, 12, 8);
            auto* left = new QVBoxLayout;
            left->setSpacing(3);
            auto* invoice = new QLabel(row.invoice, face);
            QFont bf = invoice->font();
            bf.setWeight(QFont::DemiBold);
            invoice->setFont(bf);
            left->addWidget(invoice);
            auto* contact = new ElidedLabel(row.contact, face);
            contact->setObjectName(QStringLiteral("parkedContact"));
            contact->setForegroundRole(QPalette::PlaceholderText);
            left->addWidget(contact);
            h->addLayout(left, 1);
            auto* right = new QVBoxLayout;
            right->setSpacing(2);
            auto* total = new QLabel(POSChrome::money(row.total), face);
            total->setFont(bf);
            total->setAlignment(Qt::AlignRight);
            right->addWidget(total);
            auto* date = new QLabel(DisplayFormat::dateText(row.date), face);
            date->setAlignment(Qt::AlignRight);
            date->setForegroundRole(QPalette::PlaceholderText);
            right->addWidget(date);
            h->addLayout(right);
            // Without this the face widget would take the mouse presses and the list would not
            // report a click on the item.
            face->setAttribute(Qt::WA_TransparentForMouseEvents);
            // A list does not size an item from its widget, so the row height has to be given
            // here.
            item->setSizeHint(face->sizeHint());
            item->setData(Qt::UserRole, row.id);
            item->setText(QString());
            self->m_list->setItemWidget(item, face);
        }
        // A reply whose records all lacked an id also ends as empty, not as failed.
        self->setState(rows.isEmpty() ? State::empty : State::list);
        // Emitted last, so listeners find the rows and the state already settled.
        Q_EMIT self->loadFinished();
    }(self, *m_token, generation);
}
