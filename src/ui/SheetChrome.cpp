#include "SheetChrome.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace SheetChrome {

void apply(QWidget* window, const QColor& header)
{
    if (!window || !window->isWindow())
        return;
    // Only a secondary window (a sheet or dialog) is restyled; a header
    // embedded in the main window must leave its frame and title bar alone.
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool)
        return;
    // Changing window flags re-creates a shown window, which then has to be
    // shown again; only do it when the flag is missing.
    if (!(window->windowFlags() & Qt::FramelessWindowHint)) {
        const bool wasVisible = window->isVisible();
        window->setWindowFlag(Qt::FramelessWindowHint, true);
        if (wasVisible)
            window->show();
    }
    window->setProperty("orbelSheetHeader", header);
}

} // namespace SheetChrome
