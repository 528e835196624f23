#pragma once

#include <QWidget>

class QLabel;

// Three small cards with the total, paid and pending amounts of a list.
class FilterSummaryStrip : public QWidget {
    Q_OBJECT
public:
    explicit FilterSummaryStrip(QWidget* parent = nullptr);

    void setAmounts(double total, double paid, double due);
    // "$%.2f" of an amount (a negative one reads "$-5.00").
    static QString money(double amount);
    QString totalText() const;
    QString paidText() const;
    QString dueText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    // The amounts' colours for the current scheme.
    void recolour();

    QLabel* m_total = nullptr;
    QLabel* m_paid = nullptr;
    QLabel* m_due = nullptr;
};
