#pragma once

#include <QProxyStyle>

// Fusion as the program draws it. Line edits, spin boxes, combo boxes and
// framed text boxes are outlined in OrbelSurface::fieldOutline, which stands
// out 3:1 from the pages they sit on (Fusion's own edge is a shade of the
// window colour, about 2:1); a focused field keeps Fusion's highlight. The
// style's dotted focus frame is not drawn: FocusRing is the one keyboard
// indicator, and both together showed a second rectangle inside the ring.
// Scroll bars are slim rounded handles in the scheme's colours with no arrow
// buttons, and nothing at all while there is nothing to scroll; a check box
// is a rounded box outlined like a field, filled with the accent when ticked.
// Wrapped text read right to left is drawn line by line, each line without
// the space it broke at: Qt's own drawing set every broken line a space's
// width to the left, cutting the start of a last word that filled the line.
class ProgramStyle : public QProxyStyle
{
    Q_OBJECT
public:
    explicit ProgramStyle(QStyle* base);

    // The thickness of every scroll bar.
    static constexpr int kScrollBarExtent = 10;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
};
