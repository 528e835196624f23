#pragma once

#include <QWidget>

// A rounded panel of the counter screen, drawn with the counter's fill (or
// the tiles' fill), hairline and shadow.
class POSPanel : public QWidget
{
public:
    POSPanel(int radius, QWidget* parent, bool tileFill = false);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_radius;
    bool m_tile;
};
