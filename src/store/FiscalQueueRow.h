#pragma once

#include <QString>


// One electronic fiscal document of a sale (a row of ob_fe), keyed by the
// sale's uuid. Reached as AppDatabase::FiscalQueueRow.
struct FiscalQueueRow {
    QString uuid;
    // 0 while the sale has no server id.
    qint64 serverId = 0;
    QString invoiceNo;
    QString contactName;
    double total = 0;
    // "queued", "offline", "authorized", "cancelled" or a status of the server.
    QString status = QStringLiteral("queued");
    QString statusLabel;
    QString cufe;
    QString documentNumber;
    QString lastError;
    bool wantsPrint = false;

    // The sale itself was refused before the server took it: no document
    // will come of it until the sale is sent again and taken, so it is
    // neither open nor retried from the fiscal sheets.
    bool saleRefused() const { return serverId < 1 && status == QLatin1String("rejected"); }
    // Still to be decided by the tax office (or worth asking again).
    bool isOpen() const
    {
        return status != QLatin1String("authorized") && status != QLatin1String("cancelled") && !saleRefused();
    }

    friend bool operator==(const FiscalQueueRow&, const FiscalQueueRow&) = default;
};
