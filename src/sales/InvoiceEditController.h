#pragma once

#include "printing/InvoiceSale.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

// One product line of the sale being edited, with the record it was loaded
// from: the save sends that record with its five edited keys written over.
struct EditLine {
    std::optional<qint64> sellLineId;
    qint64 productId = 0;
    qint64 variationId = 0;
    double quantity = 0;
    double unitPrice = 0;
    QJsonObject loaded;
};

// One payment received, or one amount of change given back.
struct EditPay {
    QUuid id;
    std::optional<qint64> paymentId;
    QString method;
    double amount = 0;
    QDateTime paidOn;
};

// The payments editor of one server sale: a working copy of its payments
// and change given back, the running totals, and the save (a PUT, else an
// outbox row of kind "sell_update"). Main thread; lives with its sheet.
class InvoiceEditController : public QObject
{
    Q_OBJECT
public:
    InvoiceEditController(InvoiceSale sale, QJsonObject detail, std::optional<QString> token, QObject* parent = nullptr);
    ~InvoiceEditController() override;

    // Replaces the working copy from the detail and suggests the change.
    void load();

    const InvoiceSale& sale() const { return m_sale; }
    const QList<EditLine>& lines() const { return m_lines; }
    const QList<EditPay>& pays() const { return m_pays; }
    const QList<EditPay>& changePays() const { return m_changePays; }
    QString note() const { return m_note; }
    double discount() const { return m_discount; }
    QString discountType() const { return m_discountType; }

    // The lines less the discount, never below 0 (NaN, shown "—", when a
    // figure is missing; so are the sums below).
    double draftTotal() const;
    // What the customer owes: the sale's "final_total" (taxes included) when
    // above 0, else draftTotal.
    double amountDue() const;
    double paidTotal() const;
    double changeAssigned() const;
    double change() const;  // received over the amount due, 0 or more
    double pending() const; // the amount due not yet received, 0 or more
    double unassignedChange() const { return change() - changeAssigned(); }
    bool hasChange() const { return paidTotal() - amountDue() > 0.01; }
    // More change assigned than is due (beyond a cent): the save refuses it.
    bool overAssigned() const { return changeAssigned() - change() > 0.01; }

    void suggestChangeIfNeeded();
    void addPay(const QString& method);
    void deletePay(const QUuid& id);
    // Replaces the payment with that id (nothing when none has it).
    void updatePay(const EditPay& pay);
    void addChange(const QString& method);
    void updateChange(const EditPay& pay);
    void deleteChange(const QUuid& id);
    // The amount field of payment or change line `id` holds a text the
    // amount reader refused (`refusal` says why), or is readable again
    // (none): a save is refused while any field holds such a text.
    void setUnreadableAmount(const QUuid& id, const std::optional<QString>& refusal);

    bool saving() const { return m_saving; }
    // The refusal or server message shown under the editor's header.
    std::optional<QString> error() const { return m_error; }

    // The sell object the save sends ("sell" of the outbox row).
    QJsonObject sellObject() const;
    QJsonObject mergedDetail() const;
    QCoro::Task<> save();

    static QDateTime parsePaidOn(const std::optional<QString>& text);
    static QString paidOnText(const QDateTime& when);

    // What the sheet says when a save waits for the next sync, and when this
    // computer could not keep the payments; in the chosen language.
    static QString queuedNotice();
    static QString notStoredNotice();
    // Why a sale with a figure the server did not give is not edited here.
    static QString missingFigureNotice();
    // A line price or quantity, the discount, a payment or the total of the
    // stored sale is missing (NaN): the save refuses, nothing is sent.
    bool missingFigure() const { return m_missingFigure; }

Q_SIGNALS:
    void changed();
    void savingChanged();
    void errorChanged();
    // A save that was not refused: the sale's new record, and whether it
    // waits in the outbox (online attempt failed: the invoice pane says so).
    void saved(const QJsonObject& record, bool queuedAfterFailure);

private:
    void setSaving(bool saving);
    void setError(const std::optional<QString>& error);
    QList<QJsonObject> productList() const;
    // The merged record and its outbox row, stored together; false when the
    // store kept neither.
    bool storeQueued(double total, const QJsonObject& merged, const QJsonObject& sell);
    // The outbox row's payload: the edit and the sale it was made over.
    QString queuedPayload(const QJsonObject& sell) const;

    InvoiceSale m_sale;
    QJsonObject m_detail;
    std::optional<QString> m_token;
    QList<EditLine> m_lines;
    QList<EditPay> m_pays;
    QList<EditPay> m_changePays;
    // Each loaded payment as the server gave it (account, note and the
    // rest), by the working copy's id: a save writes only the edited keys
    // over it.
    QHash<QUuid, QJsonObject> m_loadedPays;
    QHash<QUuid, QString> m_unreadableAmounts;
    QString m_note;
    double m_discount = 0;
    QString m_discountType = QStringLiteral("fixed");
    bool m_saving = false;
    bool m_missingFigure = false;
    std::optional<QString> m_error;
};
