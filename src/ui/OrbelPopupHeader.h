#pragma once

#include <QWidget>

// The header bar of a sheet: painted in the user's header tint (following
// changes at once), content drawn white on a dark palette, stretched to the
// full width. Placed in a window, it restyles that window as a sheet
// (no title bar and no window buttons, the tint reaching the top edge,
// movable by dragging the header).
class OrbelPopupHeader : public QWidget {
    Q_OBJECT
public:
    explicit OrbelPopupHeader(QWidget* parent = nullptr);

    QColor tint() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyPalette();
    void scheduleWindowRestyle();
};
