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

    friend bool operator==(const FiscalQueueRow&, const FiscalQueueRow&) = default;
};
