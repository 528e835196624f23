#pragma once

#include <QAbstractListModel>
#include <QPointer>

class FiscalIssuer;

// The fiscal rows of the issuer's queue (newest first) as a list model, for
// the queue sheet (every row) and the wait sheet's queue block (the first
// open rows). Follows the issuer: a reload with the same rows in the same
// order only refreshes their data, so views keep scroll and selection.
class FiscalQueueModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        UuidRole = Qt::UserRole + 1,
        InvoiceRole,     // the invoice number, possibly empty
        ContactRole,     // the customer's name, possibly empty
        TotalTextRole,   // "$%.2f"
        StatusRole,      // the raw status code
        BadgeTextRole,   // the status label, else the status code
        BadgeColorRole,  // QColor of the row's phase (never "waiting")
    };

    // `openOnly` leaves out authorised and hidden rows; `limit` caps the rows
    // (0 = no cap).
    explicit FiscalQueueModel(FiscalIssuer* issuer, bool openOnly = false, int limit = 0, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QString formatTotal(double total);

private:
    void refresh();

    struct Entry {
        QString uuid;
        QString invoiceNo;
        QString contactName;
        double total = 0;
        QString status;
        QString statusLabel;
    };
    QList<Entry> collect() const;

    // The issuer is a process-wide singleton; QPointer only guards shutdown order.
    QPointer<FiscalIssuer> m_issuer;
    bool m_openOnly;
    int m_limit;
    QList<Entry> m_entries;
};
