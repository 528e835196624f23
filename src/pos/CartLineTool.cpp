/*
 * Builds the round tool buttons used for cart lines and recolours them. cartLineTool sets the
 * fixed parts once and leaves the colours to tintCartLineTool, which can be called again later.
 */
#include "CartLineTool.h"

#include "ui/Icons.h"
#include "ui/POSChrome.h"

#include <QColor>
#include <QIcon>
#include <QToolButton>

QToolButton* cartLineTool(const QString& objectName, const QString& icon, const QColor& tint, const QString& help,
                          QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setIconSize(QSize(16, 16));
    b->setToolTip(help);
    b->setFixedSize(32, 32);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    tintCartLineTool(b, icon, tint);
    return b;
}

void tintCartLineTool(QToolButton* tool, const QString& icon, const QColor& tint)
{
    tool->setIcon(QIcon(Icons::tinted(icon, 16, tint, 2.0)));
    QColor ring = tint;
    ring.setAlphaF(0.28f);
    // A radius of 16 on the 32 px button makes the square a full circle.
    tool->setStyleSheet(QStringLiteral("QToolButton{border:1px solid %1;border-radius:16px;background:%2;}")
                            .arg(POSChrome::css(ring), POSChrome::css(POSChrome::sectionFill(POSChrome::isDark()))));
}
