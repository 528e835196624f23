#pragma once

#include <QFrame>
#include <QPointer>

class QScrollArea;

// A popover that opens while the user types: a frameless panel laid over the
// anchor's window (a child of it, not a window of its own), so the keyboard
// stays in the field being typed in. A click outside the panel and the
// anchor closes it (closedByUser()), like a platform popover.
class RepairPopover : public QFrame
{
    Q_OBJECT
public:
    // `above`: preferably hung above the anchor's top edge (else below it).
    RepairPopover(QWidget* anchor, bool above);
    ~RepairPopover() override;

    // Shows it at its place for the current size (size it first).
    void popUp();
    // The panel's whole height. It opens on its preferred side when that
    // holds it, else on the side with more room, as tall as that room (a list
    // inside scrolls); it stays within the scrolling page that holds the
    // field (scrolling the field up when neither side has room), else within
    // the window below its menu bar.
    void setFittedHeight(int height);
    void reposition();

Q_SIGNALS:
    void closedByUser();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QScrollArea* scrollArea() const;
    QRect bounds() const;

    QPointer<QWidget> m_anchor;
    bool m_above;
    int m_fittedHeight = 0;
    bool m_followsScroll = false;
    bool m_placing = false;
};
