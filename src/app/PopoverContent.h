#pragma once

class QColor;
class QFrame;
class QString;
class QVBoxLayout;
class QWidget;

// Empties a header popover for a rebuild (its children go on the next event
// loop turn, so a button may rebuild the popover that holds it), paints its
// background for the current light or dark mode and gives it a new column.
QVBoxLayout* resetPopoverContent(QWidget* popover, int margin, int spacing);

// A soft rule between a popover's header and its rows ("popoverDivider").
QFrame* popoverDivider(QWidget* parent);

// The popovers' background in the current light or dark mode.
QColor popoverBackground();
// `colour` made readable as text on the popover's background (same hue).
QString popoverTextCss(const QColor& colour);
