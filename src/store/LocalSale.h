#pragma once

#include <QString>

#include <optional>

// One row of the local sales table (ob_ticket): a sale made on this computer,
// kept after the server acknowledges it, or a sale cached from the server.
struct LocalSale {
    qint64 id = 0;
    QString uuid;
    QString invoiceNo;
    QString contactName;
    double total = 0;
    // "queued", "failed", "rejected" or "synced".
    QString status;
    QString createdAt;
    // Absent until the server knows the sale (a stored 0 reads as absent).
    std::optional<qint64> serverId;
    std::optional<QString> lastError;

    // Given up in the sync pane ("Descartar"): the server's copy, if any, is
    // the sale; this one is shown and counted nowhere.
    bool discarded() const { return status == QLatin1String("rejected") && lastError == discardedReason(); }
    static QString discardedReason() { return QStringLiteral("Descartado en este equipo"); }

    friend bool operator==(const LocalSale&, const LocalSale&) = default;
};
