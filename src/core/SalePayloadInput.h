#pragma once

#include "core/SaleKind.h"
#include "core/SaleLineDraft.h"
#include "core/SalePaymentDraft.h"

#include <QList>
#include <QString>

#include <cstdint>

// Everything the sale record is built from.
struct SalePayloadInput {
    SalePayloadInput(std::int64_t locationID, std::int64_t contactID, QString source, QString invoiceNumber,
                     QString transactionDate, SaleKind kind, QList<SaleLineDraft> lines,
                     QList<SalePaymentDraft> payments, QString invoiceDiscountType, double invoiceDiscountAmount);

    std::int64_t locationID;
    std::int64_t contactID;
    QString source;
    QString invoiceNumber;
    // "yyyy-MM-dd HH:mm:ss" as the server takes it; also each payment's date.
    QString transactionDate;
    SaleKind kind;
    QList<SaleLineDraft> lines;
    QList<SalePaymentDraft> payments;
    QString invoiceDiscountType;
    double invoiceDiscountAmount;

    friend bool operator==(const SalePayloadInput&, const SalePayloadInput&) = default;
};
