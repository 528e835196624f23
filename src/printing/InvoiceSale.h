#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// What the built-in invoice reads of a sale as the sales list shows it
// (a listed sale: its id, texts and the server's raw record).
struct InvoiceSale {
    qint64 id = 0;
    QString invoiceNo;
    QString contactName;
    QString paymentStatus;
    QString date;
    std::optional<QUrl> invoiceURL;
    QJsonObject raw;
};
