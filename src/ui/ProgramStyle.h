#pragma once

#include <QProxyStyle>

// Fusion as the program draws it. Line edits, spin boxes, combo boxes and
// framed text boxes are outlined in OrbelSurface::fieldOutline, which stands
// out 3:1 from the pages they sit on (Fusion's own edge is a shade of the
// window colour, about 2:1); a focused field keeps Fusion's highlight. The
// style's dotted focus frame is not drawn: FocusRing is the one keyboard
// indicator, and both together showed a second rectangle inside the ring.
class ProgramStyle : public QProxyStyle
{
    Q_OBJECT
public:
    explicit ProgramStyle(QStyle* base);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};
