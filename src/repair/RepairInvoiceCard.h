#pragma once

#include <QWidget>

class AppNav;
class QJsonObject;
class QVBoxLayout;
class RepairInvoiceController;
struct RepairJob;

// "Facturas vinculadas": a sale made on this computer for the job sheet that
// the server has not acknowledged yet, then the invoices the server links to
// it, each with "Ver" when it names its sale. Redrawn when the job, the
// connection or the outbox changes.
class RepairInvoiceCard : public QWidget
{
    Q_OBJECT

public:
    explicit RepairInvoiceCard(AppNav& nav, QWidget* parent = nullptr);

    RepairInvoiceController* controller() const { return m_controller; }
    void setJob(const RepairJob& job);
    // Linked invoices, else a pending local sale: the page shows the card.
    bool shouldShow() const;

Q_SIGNALS:
    // The card's decision to show changed (an outbox sale was queued or acknowledged).
    void visibilityWanted(bool visible);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* pendingRow();
    QWidget* invoiceRow(const QJsonObject& invoice, int index);

    RepairInvoiceController* m_controller;
    QVBoxLayout* m_rows = nullptr;
    bool m_shown = false;
};
