#pragma once

#include "ui/DocumentFilters.h"
#include "ui/NamedRef.h"
#include "store/SQLiteStore.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// One expense as listed, built from a server or stored expense by
// ExpensesController::map(). `raw` is the completed source dictionary.
struct RemoteExpense
{
    qint64 id = 0;
    QString refNo;
    QString title;
    QString paymentTo;
    QString category;
    QString subCategory;
    QString location;
    QString date;
    // NaN where the server gave no amount (shown "—").
    double total = 0;
    double paid = 0;
    QString paymentStatus;
    bool isRefund = false;
    bool isRecurring = false;
    QJsonObject raw;
};

// The state and data operations of the expenses section: the list comes
// from the local store first, then the server's pages are stored into it
// (never over a row still waiting in the outbox) and the list is read back.
// Main thread; the shell keeps one for as long as it lives.
class ExpensesController : public QObject
{
    Q_OBJECT
public:
    explicit ExpensesController(QObject* parent = nullptr);
    ~ExpensesController() override;

    static constexpr int pageStep = 80;
    static constexpr int maxPages = 50;

    bool hasLoaded() const { return m_hasLoaded; }
    const QList<RemoteExpense>& rows() const { return m_rows; }
    const std::optional<RemoteExpense>& selected() const { return m_selected; }
    const std::optional<QJsonObject>& detail() const { return m_detail; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    QString search() const { return m_search; }
    void setSearch(const QString& text);
    // The filter sheet edits these in place.
    DocumentFilters& filters() { return m_filters; }
    qint64 pageLimit() const { return m_pageLimit; }
    void setPageLimit(qint64 limit) { m_pageLimit = limit; }
    bool hasMore() const { return m_hasMore; }
    qint64 totalCount() const { return m_totalCount; }
    double total() const { return m_total; }
    double paid() const { return m_paid; }
    // Listed expenses whose total is missing, left out of total() (and, the
    // paid ones, of paid()).
    qint64 missingTotals() const { return m_missing; }
    qint64 missingPaid() const { return m_missingPaid; }

    // Shows the stored expenses, then downloads the server's list when a
    // token and a connection are at hand. Never throws.
    QCoro::Task<> load(std::optional<QString> token, bool resetPage);
    // Re-reads rows, hasMore and the figures from the store.
    void applyLocalRows();
    // "Cargar más": 80 more stored rows, no request.
    void loadMore();
    // Selects an expense and completes it with the server's detail.
    QCoro::Task<> open(RemoteExpense row, std::optional<QString> token);

    // The cached business locations, for the filter sheet.
    static QList<NamedRef> locationChoices();

    // ---- record operations (functions of their arguments and the store's
    // reference tables) ----
    static std::optional<RemoteExpense> map(const QJsonObject& raw);
    static QJsonObject mergeExpense(const QJsonObject& base, const QJsonObject& incoming);
    static QJsonObject unwrapExpense(const QJsonObject& reply);
    static bool isBlank(const QJsonValue& value);
    static QList<QJsonObject> mediaItems(const QJsonObject& raw);
    static QJsonObject enrich(const QJsonObject& raw);
    static QList<QJsonObject> paymentLines(const QJsonObject& raw);

    // The reference tables enrich() looks names up in, read once.
    struct References;

Q_SIGNALS:
    // Any published value changed.
    void changed();

private:
    static std::optional<RemoteExpense> mapWith(const QJsonObject& raw, const References& refs);
    static QJsonObject enrichWith(const QJsonObject& raw, const References& refs);
    static QJsonObject mergeWith(const QJsonObject& base, const QJsonObject& incoming, const References& refs);
    // The reference tables, read again only once the store has changed.
    const References& references();

    bool m_hasLoaded = false;
    // The session the list last read the server with.
    std::optional<QString> m_token;
    QList<RemoteExpense> m_rows;
    std::optional<RemoteExpense> m_selected;
    std::optional<QJsonObject> m_detail;
    bool m_loading = false;
    std::optional<QString> m_error;
    QString m_search;
    DocumentFilters m_filters;
    qint64 m_pageLimit = pageStep;
    bool m_hasMore = false;
    qint64 m_totalCount = 0;
    double m_total = 0;
    double m_paid = 0;
    qint64 m_missing = 0;
    qint64 m_missingPaid = 0;
    // The reference tables as last read, and the store's mark at the time.
    std::shared_ptr<const References> m_refs;
    StoreMark m_refsMark;
    // The newest load; only it may clear `loading`.
    quint64 m_loadGeneration = 0;
};
