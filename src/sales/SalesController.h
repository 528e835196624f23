#pragma once

#include "printing/InvoiceSale.h"
#include "ui/DocumentFilters.h"
#include "ui/NamedRef.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <array>
#include <memory>
#include <optional>

struct LocalSale;

// One sale as the sales list shows it: a server sale, or a sale of this
// computer the server does not have yet (negative id). The printer, the PDF
// export and the send sheet take the same record.
using RemoteSale = InvoiceSale;

// The state of the sales section: which documents the list shows (one page
// of the server's "sell" list for the chosen mode and filters, merged with
// this computer's tickets), the selected sale and its full detail. Created by
// the main shell and kept while it lives; main thread only.
class SalesController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString documentMode READ documentMode WRITE setDocumentMode NOTIFY documentModeChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)

public:
    explicit SalesController(QObject* parent = nullptr);
    ~SalesController() override;

    static const QStringList& ranges();     // "Hoy" ... "Todas" (range indexes 0 to 4)
    static const QStringList& payFilters(); // "Todas", "Pagadas", "Parciales", "No pagadas"

    bool hasLoaded() const { return m_hasLoaded; }
    const QList<RemoteSale>& rows() const { return m_rows; }
    const QList<LocalSale>& localRows() const;
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> error() const { return m_error; }
    void setError(const std::optional<QString>& error);
    int rangeIndex() const { return m_rangeIndex; }
    int filterIndex() const { return m_filterIndex; }
    QString search() const { return m_search; }
    void setSearch(const QString& search);
    std::optional<RemoteSale> selected() const { return m_selected; }
    void setSelected(const std::optional<RemoteSale>& sale);
    std::optional<QJsonObject> detail() const { return m_detail; }
    // A detail set from outside (a saved edit) wins over any enrichment
    // still running for the sale: that enrichment publishes and caches nothing.
    void setDetail(const std::optional<QJsonObject>& detail);
    bool showDetail() const { return m_showDetail; }
    void setShowDetail(bool show);
    // The filters, edited in place by the filter sheet; a load applies them.
    DocumentFilters& filters() { return m_filters; }
    const DocumentFilters& filters() const { return m_filters; }
    QString documentMode() const { return m_documentMode; }
    void setDocumentMode(const QString& mode);

    // Reloads the list. Without a token only the local rows show. A load
    // that a newer one supersedes publishes nothing when its reply arrives.
    QCoro::Task<> load(std::optional<QString> token);
    // Shows the local rows alone, without asking the server.
    void refreshLocalRows();
    // The list shown again: its local sales are read again, and when this
    // till recorded, sent or changed sales since the list was loaded, the
    // server's list too (an edit's new figures are the server's).
    QCoro::Task<> refreshOnAppear(std::optional<QString> token);
    // Selects a sale, shows what this computer knows of it at once, then
    // (online, with a token, for a server sale) the server's detail,
    // enriched and cached. Never throws.
    QCoro::Task<> open(RemoteSale sale, std::optional<QString> token);

    double totalAmount() const;
    double totalPaid() const;
    double totalDue() const;
    // The rows left out of totalAmount(), totalPaid() and totalDue() for
    // want of a readable total.
    std::array<qsizetype, 3> missingTotals() const;
    // The business locations by name, for the filter sheet.
    QList<NamedRef> locationChoices() const;

    // The server's list reply to its sale objects: "data" when it holds
    // objects, else the paginated "data"."data", else "sells". Shared with
    // other lists of the server (held sales, a contact's invoices).
    static QList<QJsonObject> extractList(const QJsonObject& reply);
    // One server sale object to a list row; none without a readable "id".
    static std::optional<RemoteSale> mapSale(const QJsonObject& sale);
    // The remote rows followed by the local tickets the reply lacks (200
    // newest), kept by the search text (invoice number or customer name).
    // With `answered`, `remote` is the server's list for the filters shown:
    // only sales not yet on the server are added to it, since a cached copy
    // of a server sale may lie outside the period, payment or location asked
    // for. Without it (no answer), every local sale is listed.
    static QList<RemoteSale> mergedRows(const QList<RemoteSale>& remote, const QString& search, bool answered = false);
    // The same with the local tickets already read (the newest 200).
    static QList<RemoteSale> mergedRows(const QList<RemoteSale>& remote, const QList<LocalSale>& tickets,
                                        const QString& search, bool answered);
    // What the list shows: the server's rows of the last answer (none when
    // it did not answer), this computer's sales within the filters, of the
    // document mode. The local tickets are read again unless given.
    QList<RemoteSale> listedRows(const QList<RemoteSale>& remote, const QString& search, bool answered,
                                 const QList<LocalSale>* tickets = nullptr) const;
    static std::optional<QUrl> invoiceURL(const QJsonObject& sale);
    // Whether a row belongs to a document mode ("sales", "drafts",
    // "quotations", "suspended").
    static bool matchesDocumentMode(const RemoteSale& row, const QString& mode);
    // The query items a mode adds to the "sell" request.
    static QMap<QString, QString> modeQuery(const QString& mode);

Q_SIGNALS:
    void rowsChanged();
    void isLoadingChanged();
    void errorChanged();
    void selectedChanged();
    void detailChanged();
    void showDetailChanged();
    void documentModeChanged();
    void searchChanged();
    void filtersChanged();

private:
    QCoro::Task<> loadOnce(std::optional<QString> token);
    QList<RemoteSale> keptByMode(const QList<RemoteSale>& rows) const;
    void setRows(QList<RemoteSale> rows);
    void setLoading(bool loading);
    void setOfflinePrintStatus();
    QJsonObject localView(const RemoteSale& sale) const;
    void publishDetail(const QJsonObject& detail);
    QCoro::Task<> enrichProductNames(QString token, quint64 openSeq);
    QCoro::Task<> enrichInvoiceParties(QString token, quint64 openSeq);
    bool openIsCurrent(quint64 openSeq) const { return openSeq == m_openSeq; }

    bool m_hasLoaded = false;
    // Sales were recorded, sent or changed here since the last load.
    bool m_localChanged = false;
    QList<RemoteSale> m_rows;
    std::unique_ptr<QList<LocalSale>> m_localRows;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    int m_rangeIndex = 3;
    int m_filterIndex = 0;
    QString m_search;
    std::optional<RemoteSale> m_selected;
    std::optional<QJsonObject> m_detail;
    bool m_showDetail = false;
    DocumentFilters m_filters;
    // The server's rows of the last load that it answered: every refresh of
    // the local rows shows them again (the filters hold).
    QList<RemoteSale> m_lastRemote;
    bool m_lastAnswered = false;
    QString m_documentMode = QStringLiteral("sales");
    quint64 m_loadSeq = 0;
    quint64 m_openSeq = 0;
};
