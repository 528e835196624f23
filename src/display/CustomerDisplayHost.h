#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

class CustomerDisplayController;
class CustomerDisplayWindow;
class QScreen;
class QWidget;

// Owns the window that faces the customer: made on the first open() and kept
// for the whole run, placed full screen on a second screen when there is one
// (else in a corner of the only one), hidden rather than closed. Main thread.
class CustomerDisplayHost : public QObject
{
    Q_OBJECT

public:
    // Where the window goes, worked out from the screens alone.
    struct Placement
    {
        // Index into the screens given; -1 leaves the window where it is.
        int screen = -1;
        QRect frame;
        bool fullScreen = false;
        friend bool operator==(const Placement&, const Placement&) = default;
    };

    static CustomerDisplayHost& shared();

    // With two or more screens: the first that is not the main one (the first
    // of all when there is no main one), full screen. With one: its available
    // area's lower-left corner, min(0.72 W, 1100) by min(0.78 H, 760).
    static Placement placement(const QList<QRect>& availableAreas, int mainIndex);

    // Makes the window when needed, places it and brings it to the front.
    void open();
    // The window, or null before the first open().
    QWidget* window() const;
    // Opens or hides the window after the display setting, as it is now.
    void followSetting();
    // The program is asking its windows to close in order to quit: such a
    // close is not the cashier turning the display off.
    bool quitting() const { return m_quitting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CustomerDisplayHost();
    ~CustomerDisplayHost() override;

    void place();
    QScreen* mainScreen() const;

    // The window and its controller go with the application, before Qt's own
    // objects are torn down.
    QPointer<CustomerDisplayWindow> m_window;
    QPointer<CustomerDisplayController> m_controller;
    bool m_quitting = false;
};
