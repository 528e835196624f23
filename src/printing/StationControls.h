#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;

// The print station's own controls, shared by its pages: choices as rounded
// chips that turn teal when chosen, actions as teal capsules, and a count
// with a minus and a plus (the stock buttons, spin box and combo box of Qt
// looked like another program). Drawn in the palette's colours, so a switch
// of scheme repaints them.
namespace StationControls {

// Gives `button` the chip look and returns it.
QAbstractButton* styleChoice(QAbstractButton* button);
template <typename Button>
Button* choice(Button* button)
{
    styleChoice(button);
    return button;
}

// A teal capsule titled `title`.
QPushButton* action(const QString& name, const QString& title, QWidget* parent = nullptr);

// A count from `low` to `high`: minus ("<name>Minus"), the value
// ("<name>Value", followed by `suffix`) and plus ("<name>Plus"). The ends
// disable their button. refresh() shows `get()` again, held within the range
// without writing it back.
class Stepper : public QWidget
{
    Q_OBJECT
public:
    Stepper(const QString& name, int low, int high, std::function<int()> get, std::function<void(int)> set,
            const QString& suffix = QString(), QWidget* parent = nullptr);

    void refresh();
    QLabel* valueLabel() const { return m_value; }

private:
    void step(int by);

    int m_low;
    int m_high;
    std::function<int()> m_get;
    std::function<void(int)> m_set;
    QString m_suffix;
    QToolButton* m_minus = nullptr;
    QLabel* m_value = nullptr;
    QToolButton* m_plus = nullptr;
};

} // namespace StationControls
