#pragma once

#include <QPointer>
#include <QWidget>

// The keyboard focus indicator of the whole program. Our controls are drawn
// by style sheets, which drop the style's own focus frame, so one ring is
// laid over whatever widget holds the focus once the user moves it from the
// keyboard (Tab, Shift+Tab, a shortcut); a mouse click hides it again, as on
// the usual Linux desktops. The ring keeps 3:1 against the surface it sits on
// in light and dark themes.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    // Starts watching the application's focus; later calls do nothing.
    static void install();
    // The ring while it is shown around a widget, else null (for tests).
    static FocusRing* visibleRing();

    QWidget* target() const { return m_target; }
    // The colour it draws with (readable on the target's surroundings).
    QColor ringColour() const;

    explicit FocusRing(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FocusRingWatcher;
    void follow(QWidget* target);
    void reposition();

    QPointer<QWidget> m_target;
};
