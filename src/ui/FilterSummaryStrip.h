#pragma once

#include <QWidget>

#include <array>

class QLabel;

// Three small cards with the total, paid and pending amounts of a list.
class FilterSummaryStrip : public QWidget {
    Q_OBJECT
public:
    explicit FilterSummaryStrip(QWidget* parent = nullptr);

    // `missing` counts the records left out of each sum (total, paid, due)
    // for want of an amount: a sum with some left out says so.
    void setAmounts(double total, double paid, double due, std::array<qsizetype, 3> missing = {});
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
