#include "PopoverContent.h"

#include "ui/AppAppearance.h"
#include "ui/Contrast.h"
#include "ui/OrbelSurface.h"

#include <QColor>
#include <QFrame>
#include <QVBoxLayout>
#include <QWidget>

QFrame* popoverDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("popoverDivider"));
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(128,128,128,80); border: none;"));
    return line;
}

QColor popoverBackground()
{
    const bool dark = AppAppearance::shared().effectiveDark();
    return OrbelSurface::cardBackground(dark);
}

QString popoverTextCss(const QColor& colour)
{
    // A margin over the minimum: the colour is rounded to whole channels and
    // the panel's glass varies a little around its nominal colour.
    return Contrast::readableOn(colour, popoverBackground(), Contrast::kText + 0.15).name();
}

QVBoxLayout* resetPopoverContent(QWidget* popover, int margin, int spacing)
{
    const auto children = popover->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        child->hide();
        child->deleteLater();
    }
    delete popover->layout();
    const QColor background = popoverBackground();
    // A 1 px outline: over a page of the same colour the popover would have
    // no edge at all.
    const QColor edge = OrbelSurface::outline(AppAppearance::shared().effectiveDark());
    popover->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; }")
                               .arg(popover->objectName(), background.name(), edge.name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    return column;
}
