#pragma once

#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "ui/ContactDraft.h"

#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class AuthSession;
class QTimer;

// Which kinds of contact the contacts list shows, in the order of the
// scope control's segments.
enum class ContactScope { customers, suppliers, all };

// One sales document linked to a contact, as the contact's detail lists it.
struct ContactInvoiceRow
{
    qint64 id = 0;
    QString number;
    QString date;
    double total = 0;
    // Never negative.
    double due = 0;
    // The payment status code as received (may be empty).
    QString status;

    // "Pagada", "Parcial", "Pendiente", "—" or the status capitalised.
    QString statusLabel() const;

    // Two missing figures (NaN) are the same figure.
    bool operator==(const ContactInvoiceRow& other) const
    {
        return id == other.id && number == other.number && date == other.date
               && JSONValue::sameAmount(total, other.total) && JSONValue::sameAmount(due, other.due)
               && status == other.status;
    }
};

// The state and operations of the contacts section, without widgets: the
// local list with its filters and paging, the pull of contacts from the
// server, the selected contact's profile (dues, PIN, facts, linked
// invoices) and the create and edit flow. Main thread only. The view
// creates one for as long as it is on screen; server work runs in tasks
// that are never cancelled, resume behind a guard and write only into the
// controller that is still there.
class ContactsController : public QObject
{
    Q_OBJECT
public:
    explicit ContactsController(AuthSession& session, QObject* parent = nullptr);
    ~ContactsController() override;

    static constexpr int pageStep = 80;
    static constexpr int pullPageSize = 80;
    static constexpr int pullMaxPages = 80;
    static constexpr int invoiceLimit = 40;
    // An amount counts as owed only above this.
    static constexpr double owedThreshold = 0.009;

    // ---- state ----
    const QString& query() const { return m_query; }
    ContactScope scope() const { return m_scope; }
    AppDatabase::ContactListSort sortMode() const { return m_sortMode; }
    const QString& letterFilter() const { return m_letterFilter; }
    int pageLimit() const { return m_pageLimit; }
    bool hasMore() const { return m_hasMore; }
    const QHash<qint64, qint64>& invoiceCounts() const { return m_invoiceCounts; }
    const QList<LocalContact>& rows() const { return m_rows; }
    const std::optional<LocalContact>& selected() const { return m_selected; }
    bool showEditor() const { return m_showEditor; }
    const ContactDraft& draft() const { return m_draft; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& alert() const { return m_alert; }
    const std::optional<QString>& banner() const { return m_banner; }
    const std::optional<ContactDraft>& profile() const { return m_profile; }
    bool profileLoading() const { return m_profileLoading; }
    double profileSellDue() const { return m_profileSellDue; }
    double profilePurchaseDue() const { return m_profilePurchaseDue; }
    // The customer PIN in clear: for the reveal control only, never logged.
    const QString& profilePin() const { return m_profilePin; }
    const QList<ContactInvoiceRow>& profileInvoices() const { return m_profileInvoices; }
    bool pulling() const { return m_pulling; }
    // The PIN shows masked until revealed; a new selection masks it again.
    bool pinRevealed() const { return m_pinRevealed; }
    void setPinRevealed(bool revealed);
    // What the PIN card shows: the PIN when revealed, else a fixed mask.
    QString pinDisplay() const;
    // Profile loads still running (the view shows nothing of it).
    int profileLoadsRunning() const { return m_profileLoads; }

    // ---- permissions ----
    bool canCreateCustomer() const;
    bool canCreateSupplier() const;

    // ---- list ----
    // The section came on screen: the local list, then a pull when it is empty.
    QCoro::Task<> appear();
    // Each change of value resets the page limit and reloads; the same value does nothing.
    void setQuery(const QString& query);
    void setScope(ContactScope scope);
    void setSortMode(AppDatabase::ContactListSort sort);
    void setLetterFilter(const QString& letter);
    // "Cargar más": 80 more rows.
    void loadMore();
    // Re-reads the rows from the local store and refreshes the selection.
    void reload();
    // Selects a row; a new id starts a profile load.
    void select(const std::optional<LocalContact>& contact);

    // ---- server ----
    QCoro::Task<> pullRemote();
    QCoro::Task<> loadProfile();
    QCoro::Task<> loadContactInvoices(qint64 id);

    // ---- editor ----
    void startNew(const QString& type);
    QCoro::Task<> openEdit();
    QCoro::Task<ContactDraft> loadDraft(LocalContact contact);
    QCoro::Task<> saveDraft();
    void cancelEditor();
    // The sheet's edits.
    void setDraft(const ContactDraft& draft);

    // ---- what the screen shows, from the state ----
    // "12 proveedores" or "80+ clientes".
    QString countLine() const;
    // The selected contact is the walk-in customer (no "Editar").
    bool selectedIsDefault() const;
    double effectiveSellDue() const;
    double effectivePurchaseDue() const;
    // unknown: a due the server did not give ("Saldo desconocido").
    enum class BannerTone { debt, credit, settled, unknown };
    QPair<QString, BannerTone> debtBanner() const;
    QString debtHeadline(double amount) const;
    QString debtSummary() const;
    // The facts card's lines, label and trimmed value, blank ones left out.
    QList<QPair<QString, QString>> facts() const;

    // ---- rules shared by the screen and other savers ----
    static QString scopeRaw(ContactScope scope);
    static QString scopeTitle(ContactScope scope);
    static QStringList scopeTypes(ContactScope scope);
    static QString typeLabel(const QString& type);
    static QColor typeTint(const QString& type);
    static bool isOwed(double amount) { return amount > owedThreshold; }
    static QString money(double amount);
    // The list's display name: trimmed name, or "Sin nombre".
    static QString displayName(const LocalContact& contact);
    static QString rowInitial(const LocalContact& contact);
    // The list row's balance column: the owed sum, or "Al día"; a missing
    // due shows "—" or is left out of the sum ("$15.00 + —").
    static QString rowBalance(const LocalContact& contact);
    static bool isDefaultContact(const LocalContact& contact);
    static QList<ContactInvoiceRow> mapContactInvoices(const QList<QJsonObject>& sales);
    static std::optional<ContactInvoiceRow> mapContactInvoice(const QJsonObject& sale);
    // The contact object of a "contactapi/{id}" reply.
    static QJsonObject contactObject(const QJsonObject& reply);
    // A contact of a pulled page; none without a readable id.
    static std::optional<LocalContact> pulledContact(const QJsonObject& item);
    // The request body of a contact save; also used by the counter's
    // customer save and the purchase editor's supplier save: the key with
    // the trimmed value, or nothing when that is blank.
    static void put(QJsonObject& body, const QString& key, const QString& value);
    // The body this screen's save sends for a draft.
    static QJsonObject saveBody(const ContactDraft& draft);
    // The fields the form edits, as a new contact's body sends them.
    static QJsonObject formBody(const ContactDraft& draft);
    // The draft of a local row, before the server is asked.
    static ContactDraft localDraft(const LocalContact& contact);
    // The draft of a local row completed from the server's contact object.
    static ContactDraft draftFromServer(const LocalContact& contact, const QJsonObject& object);

Q_SIGNALS:
    // rows, hasMore, invoiceCounts or a filter changed.
    void listChanged();
    // A search's count, which follows once typing pauses (countLine).
    void totalChanged();
    // The selected contact changed (a refresh of the same id included).
    void selectedChanged();
    // A profile field or the PIN mask changed.
    void profileChanged();
    // showEditor, draft, busy or alert changed.
    void editorChanged();
    void bannerChanged();
    void pullingChanged();

private:
    void resetAndReload();
    void setPulling(bool pulling);
    void setBusy(bool busy);
    void setAlert(const std::optional<QString>& alert);
    void setBanner(const std::optional<QString>& banner);
    void setShowEditor(bool show);
    std::optional<QString> token() const;
    bool online() const;
    bool isCurrent(quint64 selection) const { return selection == m_selectionSeq; }
    QCoro::Task<> invoicesFor(LocalContact contact, quint64 selection);
    void startProfileLoad();

    AuthSession& m_session;

    QString m_query;
    ContactScope m_scope = ContactScope::customers;
    AppDatabase::ContactListSort m_sortMode = AppDatabase::ContactListSort::name;
    QString m_letterFilter;
    int m_pageLimit = pageStep;
    bool m_hasMore = false;
    qint64 m_total = 0;
    QTimer* m_countPause = nullptr;
    QHash<qint64, qint64> m_invoiceCounts;
    QList<LocalContact> m_rows;
    std::optional<LocalContact> m_selected;
    bool m_showEditor = false;
    ContactDraft m_draft;
    bool m_busy = false;
    std::optional<QString> m_alert;
    std::optional<QString> m_banner;
    std::optional<ContactDraft> m_profile;
    bool m_profileLoading = false;
    double m_profileSellDue = 0;
    double m_profilePurchaseDue = 0;
    QString m_profilePin;
    QList<ContactInvoiceRow> m_profileInvoices;
    bool m_pulling = false;
    bool m_pinRevealed = false;

    // Bumped on every change of the selected id: a load for an older
    // selection writes no profile field.
    quint64 m_selectionSeq = 0;
    int m_profileLoads = 0;
    // Set from the first line of a save to its end: a second confirm does nothing.
    bool m_saving = false;
};
