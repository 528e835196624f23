#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// What the built-in invoice reads of a sale as the sales list shows it
// (a listed sale: its id, texts, total and the server's raw record). The
// sales list's RemoteSale is this type.
struct InvoiceSale {
    qint64 id = 0;
    QString invoiceNo;
    QString contactName;
    double total = 0;
    QString paymentStatus;
    // Of a sale not sent yet (paymentStatus says "queued", "failed"...):
    // what its own record says of its money, "paid", "partial" or "due".
    QString paidState;
    QString date;
    std::optional<QUrl> invoiceURL;
    QJsonObject raw;
};
