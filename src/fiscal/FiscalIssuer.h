#pragma once

#include "store/FiscalQueueRow.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QTimer;

// The queue of sales that need an electronic fiscal document, and the status
// exchange with the server for them. One shared instance lives on the main
// thread for the whole run; it reads whatever database the local store has
// open. An account switch stops its polling and ends its queue runs: work
// started for one account resumes only while that account, its database and
// its server are still the active ones, so no token or row crosses over.
// Knows no widgets: the wait and queue sheets observe it through its
// properties and signals.
class FiscalIssuer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showWait READ showWait WRITE setShowWait NOTIFY showWaitChanged)
    Q_PROPERTY(bool showQueue READ showQueue WRITE setShowQueue NOTIFY showQueueChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int openCount READ openCount NOTIFY queueChanged)
    Q_PROPERTY(bool polling READ isPolling NOTIFY pollingChanged)

public:
    using Row = FiscalQueueRow;

    // Prints a decided document: server id, invoice number, customer, total
    // and the few sale values a printout needs ("invoice_no", "cufe",
    // "document_number"). Installed by the printing side (OrbelFiscalUi).
    using InvoicePrintHook = std::function<void(std::int64_t serverId, const QString& invoice,
                                                const QString& contact, double total, const QJsonObject& raw)>;
    // Whether this Mac's print settings ask for a printout after a sale.
    using PrintPolicy = std::function<bool()>;

    static constexpr int kMaxPolls = 90;
    static constexpr std::chrono::milliseconds kDefaultPollInterval{2200};

    static FiscalIssuer* shared();
    ~FiscalIssuer() override;

    // Whether a sale gets a fiscal document. An edited sale (`editedSaleId`)
    // whose document is authorised gets none: that document stays as issued.
    static bool shouldHandle(const QString& kind, double taxAmount, std::int64_t taxId,
                             std::int64_t editedSaleId = 0);
    // The sale's authorised document, when this till knows of one.
    std::optional<Row> authorisedDocument(std::int64_t serverId) const;

    bool showWait() const { return m_showWait; }
    void setShowWait(bool show);
    bool showQueue() const { return m_showQueue; }
    void setShowQueue(bool show);
    const std::optional<Row>& active() const { return m_active; }
    void setActive(const std::optional<Row>& row);
    const QList<Row>& queue() const { return m_queue; }
    QString message() const { return m_message; }
    bool busy() const { return m_busyRuns > 0; }
    bool isPolling() const { return m_pollRunning; }
    int openCount() const;

    // Looks a stored row up by uuid, however old it is (none when absent).
    std::optional<Row> fiscalJob(const QString& uuid) const;

    void beginSubmitting(const QString& invoice, const QString& contact, double total);
    void enqueueSale(const QString& uuid, std::int64_t serverId, const QString& invoice, const QString& contact,
                     double total, const QJsonObject& raw, bool waitOnScreen);
    void saleSynced(const QString& uuid, std::optional<std::int64_t> serverId, const std::optional<QString>& invoice);
    void reload();
    // The sheet's sale, not yet taken by the server, when the push has since
    // refused it: shows the refusal and says true.
    bool followUnsentSale();
    // One run at a time: asked for while one runs, it marks one more pass
    // of that run and ends with it.
    QCoro::Task<> processQueue();
    void dismissWait();
    // (Re)starts the poll loop that follows the active document.
    void startPolling();
    void retryActive();

    void setInvoicePrintHook(InvoicePrintHook hook);
    // The authorised document's automatic print ended without paper: the
    // wait sheet comes up (or stays) with `why` as its message.
    void tellPrintFailure(const QString& why);
    void setPrintPolicy(PrintPolicy policy);
    // The pause between two polls; tests shorten it.
    void setPollInterval(std::chrono::milliseconds interval);

Q_SIGNALS:
    void showWaitChanged(bool show);
    void showQueueChanged(bool show);
    void activeChanged();
    void queueChanged();
    void messageChanged(const QString& message);
    void busyChanged(bool busy);
    void pollingChanged(bool polling);
    // The queue run and the runs that joined it have all ended.
    void queueRunsEnded();

private:
    FiscalIssuer();
    Q_DISABLE_COPY(FiscalIssuer)

    void setMessage(const QString& message);
    void setBusyRuns(int runs);
    void stopPolling();
    void pollPass(quint64 generation);
    void finishPolling(quint64 generation);
    void startQueueRun();

    // The account a piece of work started for: a switch bumps the
    // generation; the scope and server are checked as well.
    struct RunContext
    {
        quint64 generation = 0;
        QString scope;
        QUrl server;
    };
    RunContext currentContext() const;
    bool stillCurrent(const RunContext& context) const;
    // The session is leaving the account: stop everything of it.
    void accountSwitching();

    QCoro::Task<> refreshActive(bool forceSend);
    QCoro::Task<> tick(Row row, QString token, bool forceSend, RunContext context);
    QCoro::Task<> pullRemoteQueue(QString token, RunContext context);

    QList<Row> newestRows() const;
    QList<Row> openRows() const;
    std::optional<Row> rowForServerId(std::int64_t serverId) const;
    void foldServerDuplicate(const QString& uuid, std::int64_t serverId);

    static QString accessToken();
    static bool isOnline();
    static QString taxName();

    bool m_showWait = false;
    bool m_showQueue = false;
    std::optional<Row> m_active;
    QList<Row> m_queue;
    QString m_message;
    int m_busyRuns = 0;
    bool m_queueRunning = false;
    bool m_queueRunAgain = false;

    quint64 m_accountGeneration = 0;
    // Status reads of one document may cross; only the answer to the newest
    // question asked so far is written (uuid → ticket of the last one written).
    quint64 m_statusTicket = 0;
    QHash<QString, quint64> m_statusAnswered;
    QTimer* m_pollTimer = nullptr;
    quint64 m_pollGeneration = 0;
    int m_pollPasses = 0;
    bool m_pollRunning = false;
    std::chrono::milliseconds m_pollInterval = kDefaultPollInterval;

    InvoicePrintHook m_printHook;
    PrintPolicy m_printPolicy;
};
