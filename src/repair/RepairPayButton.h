#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

// The repair screens' action button: a symbol and an optional title, white,
// on a top-to-bottom gradient of one colour (98% to 84%) in a rounded
// rectangle with a faint white outline. Disabled, it takes the program's one
// look of a button that cannot be pressed: grey with a faded title.
class RepairPayButton : public QAbstractButton
{
    Q_OBJECT
public:
    RepairPayButton(const QString& title, const QString& icon, const QColor& color, QWidget* parent = nullptr);

    void setSymbol(const QString& icon);
    // The symbol after the title ("Siguiente ›") instead of before it.
    void setSymbolTrailing(bool trailing);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QColor m_color;
    bool m_trailingSymbol = false;
};

// Builds the button with its action connected; `enabled` sets its first state.
// `color` darkened until white text on it reads, gradient included (6:1 on
// the solid colour): the fill of a button with a white title.
QColor repairUnderWhite(const QColor& color);

RepairPayButton* repairPayButton(const QString& title, const QString& icon, const QColor& color, bool enabled,
                                 std::function<void()> action, QWidget* parent);
