#pragma once

#include <QFrame>
#include <QPointer>

// A popover that opens while the user types: a frameless panel laid over the
// anchor's window (a child of it, not a window of its own), so the keyboard
// stays in the field being typed in. A click outside the panel and the
// anchor closes it (closedByUser()), like a platform popover.
class RepairPopover : public QFrame
{
    Q_OBJECT
public:
    // `above`: hung above the anchor's top edge (else below its bottom edge).
    RepairPopover(QWidget* anchor, bool above);
    ~RepairPopover() override;

    // Shows it at its place for the current size (size it first).
    void popUp();
    // A list hung below its field is at most `height` tall and, where the
    // window leaves less room under the field, as tall as that room, rather
    // than turning up over the screen's header and tabs.
    void setFittedHeight(int height);
    void reposition();

Q_SIGNALS:
    void closedByUser();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_anchor;
    bool m_above;
    int m_fittedHeight = 0;
};
