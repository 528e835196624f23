#pragma once

#include "ui/DocumentFilters.h"
#include "ui/NamedRef.h"
#include "backend/WriteOutcome.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <array>
#include <optional>

// One purchase as listed, with the server's dictionary it was read from.
struct RemotePurchase
{
    qint64 id = 0;
    QString refNo;
    QString supplier;
    double total = 0;
    QString paymentStatus;
    QString status;
    QString date;
    QJsonObject raw;

    bool operator==(const RemotePurchase&) const = default;
};

// The state and server work of the purchases section: the list with its
// filters and supplier search, the open purchase with its full record, and
// the three writes on it (payment, payment deletion, reception status).
// Nothing is stored or queued: writes go to the server at once. Main thread;
// the shell keeps one for as long as it lives.
class PurchasesController : public QObject
{
    Q_OBJECT
public:
    explicit PurchasesController(QObject* parent = nullptr);
    ~PurchasesController() override;

    static QString soldStockMessage();

    bool hasLoaded() const { return m_hasLoaded; }
    const QList<RemotePurchase>& rows() const { return m_rows; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& error() const { return m_error; }
    QString search() const { return m_search; }
    void setSearch(const QString& text);
    const std::optional<RemotePurchase>& selected() const { return m_selected; }
    const std::optional<QJsonObject>& detail() const { return m_detail; }
    const std::optional<QString>& actionError() const { return m_actionError; }
    void setActionError(const std::optional<QString>& text);
    bool actionBusy() const { return m_actionBusy; }
    // Edited in place by the filter sheet; the next load applies them.
    DocumentFilters& filters() { return m_filters; }
    const DocumentFilters& filters() const { return m_filters; }

    double totalAmount() const;
    double totalPaid() const;
    double totalDue() const;
    // The rows left out of totalAmount(), totalPaid() and totalDue() for
    // want of a readable total.
    std::array<qsizetype, 3> missingTotals() const;
    bool selectedHasSoldStock() const;
    // The record the detail pane reads: detail, else the selected row's raw.
    QJsonObject record() const;
    static QList<NamedRef> locationChoices();

    // Only the newest load, and an open only while its purchase is still
    // selected, publishes its reply.
    QCoro::Task<> load(std::optional<QString> token);
    QCoro::Task<> open(RemotePurchase purchase, std::optional<QString> token);
    // True once the selected purchase was read from the server since it was
    // selected or last edited; an editor starts only from such a copy.
    bool detailCurrent() const { return m_detailCurrent; }
    // Waits for a read under way, else reads the selected purchase again
    // when its copy is not current. True when the copy is current.
    QCoro::Task<bool> currentDetail(std::optional<QString> token);
    QCoro::Task<bool> savePayment(std::optional<QString> token, std::optional<qint64> paymentId, double amount,
                                  QString method, std::optional<qint64> accountId, QString reference, QString note,
                                  QDateTime paidOn);
    QCoro::Task<bool> deletePayment(qint64 paymentId, std::optional<QString> token);
    QCoro::Task<> setStatus(QString status, std::optional<QString> token);

    // ---- record rules (pure) ----
    static QList<QJsonObject> extractList(const QJsonObject& reply);
    static std::optional<RemotePurchase> map(const QJsonObject& purchase);
    static double soldQuantity(const std::optional<QJsonObject>& purchase);
    // The detail's keys over the row's.
    static QJsonObject mergeDetail(const QJsonObject& raw, const QJsonObject& detail);
    // The purchase of a single-purchase reply: "data" when it is an object.
    static QJsonObject unwrap(const QJsonObject& reply);
    // The one paid figure of a purchase: its payments summed, returns
    // (is_return 1) counted negative.
    static double paidSum(const QJsonObject& purchase);
    // The payment object a payment write sends.
    static QJsonObject paymentObject(double amount, const QString& method, std::optional<qint64> accountId,
                                     const QString& reference, const QString& note, const QDateTime& paidOn);
    // The query of a list load for these filters and search.
    static QMap<QString, QString> listQuery(const DocumentFilters& filters, const QString& search);

Q_SIGNALS:
    // Any published value changed.
    void changed();

private:
    // Applies a write's reply; false (and actionError set) when the reply
    // is a refusal or carries no readable purchase (then re-fetched).
    QCoro::Task<bool> takeWriteReply(WriteOutcome written, qint64 purchaseId, QString token);
    void setBusy(bool busy);

    bool m_hasLoaded = false;
    QList<RemotePurchase> m_rows;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    QString m_search;
    std::optional<RemotePurchase> m_selected;
    std::optional<QJsonObject> m_detail;
    std::optional<QString> m_actionError;
    bool m_actionBusy = false;
    DocumentFilters m_filters;
    quint64 m_loadSeq = 0;
    // Rows a payment or status change wrote while a list load was on its way:
    // that load's reply may be older than the write and must not undo it.
    QHash<qint64, RemotePurchase> m_writtenWhileLoading;
    quint64 m_openSeq = 0;
    bool m_detailReading = false;
    bool m_detailCurrent = false;
};
