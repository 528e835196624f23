#pragma once

#include "purchases/PurchaseAccess.h"

#include <QJsonObject>
#include <QScrollArea>

class PurchasesController;
class QVBoxLayout;

// The right pane of the purchases section: the chosen purchase's header,
// action error, action bar with the reception toggle, supplier card,
// figures, lines, payments beside the totals, and notes; a placeholder when
// nothing is chosen. Redrawn from the controller; sends nothing itself.
class PurchaseDetailPane : public QScrollArea
{
    Q_OBJECT
public:
    PurchaseDetailPane(PurchasesController& controller, const PurchaseAccess& access, QWidget* parent = nullptr);
    ~PurchaseDetailPane() override;

    // Redraws at the next turn of the event loop (a click handler may be
    // running inside the widgets being replaced).
    void scheduleRebuild();
    void rebuildNow();

    // Whether the status option `value` is locked for the shown purchase.
    static bool isLocked(const PurchasesController& vm, const QString& value, const QString& current);
    // "45% pagado": the paid ratio held to [.., 1], truncated toward zero.
    static QString paidCaption(double paid, double total);

Q_SIGNALS:
    void newRequested();
    void editRequested();
    void payRequested();
    void editPaymentRequested(const QJsonObject& payment);
    void deletePaymentRequested(qint64 paymentId);
    void statusRequested(const QString& value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Whether the pane has room for the action bar on one row and the
    // payments beside the totals; narrower, each pair goes one under the
    // other rather than past the pane's edge.
    bool roomForOneRow() const;

    QWidget* placeholder(QWidget* parent);
    QWidget* actionBar(QWidget* parent);
    QWidget* supplierCard(const QJsonObject& raw, QWidget* parent);
    QWidget* figures(const QJsonObject& raw, QWidget* parent);
    QWidget* linesTable(const QJsonObject& raw, QWidget* parent);
    QWidget* payments(const QJsonObject& raw, QWidget* parent);
    QWidget* totals(const QJsonObject& raw, QWidget* parent);
    QWidget* notes(const QJsonObject& raw, QWidget* parent);

    PurchasesController& m_vm;
    PurchaseAccess m_access;
    bool m_pending = false;
    bool m_builtOneRow = true;
};
