#pragma once

class QWidget;

// Escape closes `window` (a panel such as About or Help), as it does a
// dialog: any Escape that no control inside it takes reaches the window
// and closes it.
void closeOnEscape(QWidget* window);
