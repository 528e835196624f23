#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;

// The one way the program shows a sheet: over a dimmed backdrop that covers
// the window's content (below its menu bar, never beyond the window), the
// sheet centred on that area and never larger than it (a taller sheet
// scrolls inside), Escape closing it as its Cancelar would, and Tab kept
// inside it.
namespace SheetPresenter {

// Space kept between a sheet and the edges of the area it sits in.
inline constexpr int kMargin = 12;

// The area of `window` a sheet may cover, in the window's coordinates: its
// central widget for a main window (below the menu bar), else all of it.
QRect contentArea(const QWidget* window);

// The main window a sheet opened from `owner` belongs to: a sheet opened
// from another sheet still sits over the main window.
QWidget* hostWindow(QWidget* owner);

// From now on, every time `sheet` (a dialog with a parent in a window)
// shows, it is placed and sized inside its window's content area and the
// area is dimmed until it hides. Dialogs keep their own Escape (reject)
// and keep Tab inside themselves as windows of their own.
void present(QDialog* sheet);

} // namespace SheetPresenter

// The dimmed layer under a sheet: a child of the host window covering its
// content area, following the window's size, hidden with its owner. A card
// placed on it (setCard) is centred on it and owns the keyboard while it
// shows: Tab and Shift+Tab cycle through the card's controls, Escape runs
// the escape action.
class SheetBackdrop : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(SheetBackdrop)
public:
    // `owner` is the widget the sheet belongs to; the backdrop goes with it.
    explicit SheetBackdrop(QWidget* owner);

    // Makes `card` a child of the backdrop, centred on it.
    void setCard(QWidget* card);
    QWidget* card() const { return m_card; }
    // Run for Escape (and a click on the dim, when clickCloses is set).
    void setEscapeAction(std::function<void()> action) { m_escape = std::move(action); }
    void setClickCloses(bool closes) { m_clickCloses = closes; }

    // Shows over the content area, above everything else in the window.
    // With a card, the keyboard goes to `focus` (or the card's first control).
    void present(QWidget* focus = nullptr);
    // Follows the window's content area (and centres the card).
    void place();

    // The dim's colour in the current scheme.
    static QColor dimColor();

    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void attach();

    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_watched;
    QPointer<QWidget> m_card;
    std::function<void()> m_escape;
    bool m_clickCloses = false;
};
