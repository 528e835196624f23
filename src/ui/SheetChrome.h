#pragma once

class QColor;
class QWidget;

// Restyles the window a sheet header sits in: no title bar or window
// buttons (frameless), the header colour as the window's background.
// Idempotent; a window that is not a separate dialog, sheet or tool window
// (the main window, a plain top-level) does nothing.
namespace SheetChrome {

void apply(QWidget* window, const QColor& header);

} // namespace SheetChrome
