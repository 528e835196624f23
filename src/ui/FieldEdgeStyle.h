#pragma once

#include <QProxyStyle>

// Fusion with the program's field edge: line edits, spin boxes, combo boxes
// and framed text boxes are outlined in OrbelSurface::fieldOutline, which
// stands out 3:1 from the pages they sit on (Fusion's own edge is a shade of
// the window colour, about 2:1). A focused field keeps Fusion's highlight.
class FieldEdgeStyle : public QProxyStyle
{
    Q_OBJECT
public:
    explicit FieldEdgeStyle(QStyle* base);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};
