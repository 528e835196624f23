#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>

class CounterController;
class POSCartLine;
class POSCartRow;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The cart block of the counter: the empty-cart card, or one row per cart
// line with the quantity stepper and field, the line total and the remove
// tool. Rows are kept by line id, so a row being typed in survives changes.
class POSCartArea : public QWidget
{
    Q_OBJECT
public:
    explicit POSCartArea(CounterController& pos, QWidget* parent = nullptr);

    // "−10%" or "−$7.00"; empty for an amount at or below 0.0001.
    static QString discountText(const QString& type, double amount);
    // Whether the undiscounted unit price shows struck through.
    static bool showsStruckPrice(const POSCartLine& line);

    void refresh();
    POSCartRow* row(const QUuid& id) const { return m_rows.value(id); }
    int rowCount() const { return int(m_rows.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Rows take their tighter form when the pane is narrower than they are.
    void fitRows();
    // The colours of the scheme now shown, on the empty card and every row.
    void applyColors();

    CounterController& m_pos;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QHash<QUuid, POSCartRow*> m_rows;
    int m_appliedDark = -1;
};
