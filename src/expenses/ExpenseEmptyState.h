#pragma once

#include <QWidget>

class QLabel;

// The centred empty, error and no-selection message of the expenses
// screens: a symbol, a title and a detail line in the secondary colour.
class ExpenseEmptyState : public QWidget
{
    Q_OBJECT
public:
    ExpenseEmptyState(const QString& title, const QString& icon, const QString& detail, QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& icon, const QString& detail);
    QString title() const;
    QString detail() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintIcon();

    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QString m_symbol;
};
