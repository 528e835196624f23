#pragma once

#include <QWidget>

class QPushButton;

// The header bar of a sheet: painted in the user's header tint (following
// changes at once), content drawn white on a dark palette, stretched to the
// full width. Placed in a window, it restyles that window as a sheet
// (no title bar and no window buttons, the tint reaching the top edge,
// movable by dragging the header).
class OrbelPopupHeader : public QWidget {
    Q_OBJECT
public:
    explicit OrbelPopupHeader(QWidget* parent = nullptr);

    // A button of the header: a capsule 36 px high drawn in white. The strong
    // one (the header's main action) darkens the header under it, so its
    // white word reads on every tint; the plain one lightens it a little.
    static QPushButton* button(const QString& text, bool strong, QWidget* parent);

    QColor tint() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyPalette();
    void scheduleWindowRestyle();
};
