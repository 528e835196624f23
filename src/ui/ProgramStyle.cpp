#include "ProgramStyle.h"

#include "OrbelSurface.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleOption>
#include <QTextEdit>

namespace {

// Over Fusion's own rounded edge, in the same place.
void drawFieldEdge(const QStyleOption* option, QPainter* painter)
{
    if (option->state & QStyle::State_HasFocus)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(OrbelSurface::fieldOutline(OrbelSurface::isDark(option->palette)), 1.0));
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
}

} // namespace

ProgramStyle::ProgramStyle(QStyle* base)
    : QProxyStyle(base)
{
}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    if (element == PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool textBox = element == PE_Frame && (qobject_cast<const QPlainTextEdit*>(widget)
                                                 || qobject_cast<const QTextEdit*>(widget));
    if (element == PE_FrameLineEdit || textBox)
        drawFieldEdge(option, painter);
}

void ProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_SpinBox || control == CC_ComboBox) {
        const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if ((spin && spin->frame) || (combo && combo->frame))
            drawFieldEdge(option, painter);
    }
}
