#pragma once

#include "ui/POSPaymentMethod.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class PurchasesController;

// The payment sheet's form and rules, apart from its widgets: filling it
// for a new payment or from an existing one, the methods the purchase's
// location offers, and the save through the controller.
struct PurchasePayForm
{
    bool show = false;
    QString amount;
    QString method = QStringLiteral("cash");
    QString note;
    QString reference;
    QDateTime date = QDateTime::currentDateTime();
    std::optional<qint64> editingPaymentID;

    // Resets the form for a new payment of what is still due and shows it.
    void openNew(const PurchasesController& vm);
    // Loads one payment entry and shows the form.
    void beginEditing(const QJsonObject& payment);
    // Validates, then sends what the form holds now. Touches no member
    // after its first suspension: the caller, still alive, calls saved()
    // on success. The controller must outlive the call.
    QCoro::Task<bool> save(PurchasesController& vm, std::optional<QString> token) const;
    // Closes the form after an accepted save.
    void saved();

    static QString amountMessage();
    // The purchase's location: "location_id", the "location" object's id,
    // else the first cached location by name (0 with none).
    static qint64 locationOf(const QJsonObject& purchase);
    // The methods of that location; cash alone when it has none.
    static QList<POSPaymentMethod> offeredMethods(const QJsonObject& purchase);
    // The amount as typed, commas read as points; none when not a whole
    // C-locale number.
    static std::optional<double> parseAmount(const QString& text);
};
