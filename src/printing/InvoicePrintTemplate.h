#pragma once

#include "InvoiceSale.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// The business's receipts from the server, cached per sale in the account's
// own folder, and the program's built-in invoice document with its repair
// blocks. Main thread, except the pure static builders (any thread).
class InvoicePrintTemplate : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QString lastStatus READ lastStatus WRITE setLastStatus NOTIFY lastStatusChanged)

public:
    // A catalogue row's display name and SKU.
    struct CatalogNames {
        QString name;
        QString sku;
    };
    // One row of a repair checklist: state "yes", "no" or "empty".
    struct ChecklistRow {
        QString name;
        QString state;
        friend bool operator==(const ChecklistRow&, const ChecklistRow&) = default;
    };
    // What the inspection report of a repair record is made from.
    struct ExamContext {
        QString business;
        QString logoURL;
        QString technician;
        QString customer;
        QString customerMobile;
        QString jobNo;
        QDateTime date;
    };
    // The outside services the documents read; each has a working default
    // wired to the program's shared objects and can be replaced (tests).
    struct Services {
        std::function<std::optional<CatalogNames>(qint64 variationId)> catalogByVariation;
        std::function<std::optional<CatalogNames>(qint64 productId)> catalogByProduct;
        std::function<QUrl()> serverBaseURL;
        std::function<QString(const QString& code, const QJsonObject& line)> paymentLabel;
        // The examination report of a record: nothing when the record holds
        // no usable examination or hardware states.
        std::function<std::optional<QString>(const QJsonObject& record, const ExamContext& context)> examReport;
        // GET of an API path with a bearer token; throws on any failure.
        std::function<QCoro::Task<QJsonObject>(QString path, QString token)> fetch;
        // The active account's private folder for cached receipts; empty
        // when no account is active (nothing is cached then).
        std::function<QString()> accountFolder;
    };

    explicit InvoicePrintTemplate(QObject* parent = nullptr);
    ~InvoicePrintTemplate() override;

    static InvoicePrintTemplate& shared();

    Services& services() { return m_services; }

    int revision() const { return m_revision; }
    // The status in the language chosen now: it is kept as a key of the
    // translation table (a text that is no key shows as given), so a status
    // set before a change of language reads in the new one.
    QString lastStatus() const;
    void setLastStatus(const QString& statusKey);

    // ---- server receipts ----
    // Downloads, prepares and caches one sale's receipt; never throws.
    QCoro::Task<void> prefetchPrintReceipt(qint64 saleId, QString token);
    // The cached receipt of a sale when it has more than 400 characters.
    std::optional<QString> cachedSystemInvoice(qint64 id) const;
    // The same, for printing: the receipt names the customer and the sale,
    // so its file goes once it is taken.
    std::optional<QString> takeCachedSystemInvoice(qint64 id) const;
    // Removes every cached receipt of every account (at quit: no receipt
    // stays in clear beside the sealed database).
    void clearReceiptCache() const;
    // True when the business format page and stylesheet both exist.
    bool hasSystemFormat() const;
    // The shared print-format folder (business format files), created.
    static QString printFormatFolder();
    // A server page with the print-only style added.
    static QString prepareForPrinting(const QString& page);
    static QString printOnlyStyle();

    // ---- built-in invoice ----
    QString html(const std::optional<InvoiceSale>& sale, const std::optional<QJsonObject>& detail) const;

    // ---- repair blocks ----
    static QStringList decodeRepairNotes(const QJsonValue& value);
    static QList<ChecklistRow> parseRepairChecklist(const QJsonObject& record);
    static QStringList splitRepairTokens(const QString& text);
    QString repairTicketBlock(const QJsonObject& record) const;
    QString usbExamBlock(const QJsonObject& record) const;

Q_SIGNALS:
    void revisionChanged();
    void lastStatusChanged();

private:
    QString receiptCacheFolder() const;
    QString composedBody(const QJsonObject& record, const std::optional<InvoiceSale>& sale) const;
    QString productCards(const QJsonObject& record) const;
    CatalogNames resolvedLine(const QJsonObject& line, int index, double& quantity, double& unitPrice) const;
    QString paymentRows(const QJsonObject& record, const QString& date) const;
    QString invoicePublicURL(const QJsonObject& record, const std::optional<InvoiceSale>& sale) const;
    QString qrBlock(const QJsonObject& record, const std::optional<InvoiceSale>& sale) const;

    Services m_services;
    int m_revision = 0;
    QString m_lastStatus; // a translation key
};
