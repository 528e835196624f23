#pragma once

#include "expenses/ExpensesController.h"
#include "ui/LocalTaxRate.h"
#include "ui/POSBranch.h"

#include <QDateTime>
#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// A category or sub-category the editor offers.
struct ExpenseCategoryOption
{
    qint64 id = 0;
    QString name;
    std::optional<qint64> parentID;
    bool operator==(const ExpenseCategoryOption&) const = default;
};

// A staff user or contact the editor offers.
struct ExpensePersonOption
{
    qint64 id = 0;
    QString name;
    bool operator==(const ExpensePersonOption&) const = default;
};

// The state of the expense editor, its loading of the option lists and its
// save: the expense is stored here with its outbox row and sent by the sync
// engine. Main thread.
class ExpenseEditorController : public QObject
{
    Q_OBJECT
public:
    // The bearer token of the signed-in session, read when it is needed.
    using TokenSource = std::function<std::optional<QString>()>;
    ExpenseEditorController(TokenSource token, std::optional<RemoteExpense> expense, QObject* parent = nullptr);
    ~ExpenseEditorController() override;

    const std::optional<RemoteExpense>& expense() const { return m_expense; }

    // ---- option lists ----
    QList<POSBranch> branches;
    QList<ExpenseCategoryOption> categories;
    QList<ExpensePersonOption> users;
    QList<ExpensePersonOption> contacts;
    QList<LocalTaxRate> taxes;
    QList<ExpenseCategoryOption> subs() const;
    QList<POSPaymentMethod> methods() const;

    // ---- fields ----
    qint64 branchID = 0;
    qint64 categoryID = 0;
    qint64 subCategoryID = 0;
    qint64 userID = 0;
    qint64 contactID = 0;
    qint64 taxID = 0;
    QString title;
    QString paymentTo;
    QString refNo;
    double amount = 0;
    QDateTime date = QDateTime::currentDateTime();
    // The stored "transaction_date" when it could not be read: sent back as
    // it was unless the user picks a date.
    std::optional<QString> keptDateText;
    QString notes;
    bool isRefund = false;
    bool recurring = false;
    qint64 recurInterval = 1;
    QString recurType = QStringLiteral("months");
    qint64 repeatOn = 1;
    qint64 repetitions = 0;
    double paymentAmount = 0;
    QString paymentMethod = QStringLiteral("cash");
    QString paymentNote;
    QString attachmentSessionID;

    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    // A date chosen by the user replaces any stored text.
    void setDate(const QDateTime& moment);
    // The save rule: not busy, a location, an amount above 0.
    bool canSave() const;
    // What is still owed after what was paid before and this payment.
    double balance() const;
    // Amount already paid on the edited expense (0 for a new one).
    double alreadyPaid() const;

    // Fills the lists from the store, seeds the fields from the edited
    // expense and, online, refreshes categories, users and contacts.
    QCoro::Task<> bootstrap();
    // Stores the expense and its outbox row; true when stored (done() then
    // follows). On failure `error` is set and nothing is stored.
    bool save();
    // Stops a save before it starts, with `why` shown as its error.
    void refuse(const QString& why);

    // ---- pure parts ----
    // "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm" or "yyyy-MM-dd", local time.
    static std::optional<QDateTime> parseDate(const QString& text);
    static QList<ExpenseCategoryOption> categoryOptions(const QJsonObject& category);
    static std::optional<ExpensePersonOption> userOption(const QJsonObject& user);
    static std::optional<ExpensePersonOption> contactOption(const QJsonObject& contact);
    // The record the save sends, with its id already set.
    QJsonObject record(qint64 id) const;

    static constexpr const char* storeFailure = "No se pudo guardar el gasto en el equipo.";

Q_SIGNALS:
    void changed();
    // Saved (or closed): the list takes over again.
    void done();
    void syncRequested(const QString& reason);

private:
    void readLocalCategories();
    void readLocalUsers();
    void readLocalContacts();

    TokenSource m_token;
    std::optional<RemoteExpense> m_expense;
    bool m_busy = false;
    std::optional<QString> m_error;
};
