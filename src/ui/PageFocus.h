#pragma once

#include <functional>

class QWidget;

// Where the keyboard goes when a page of a section's stack (an editor in
// place of a list) opens or closes. Qt hands the focus of a page that goes
// away to the next control in the window's chain, as if Tab had been
// pressed: from an editor that lands on the header's account chip (Return
// then opens the popover), and into an editor it lands on its first button
// (Cancelar).
namespace PageFocus {

// The first control of `page`, in the keyboard's order, that takes input:
// a text, number or date field, a select or a list; buttons come last.
// Null when the page has nothing that takes the focus.
QWidget* firstField(QWidget* page);

// Gives the field `field` names the keyboard as `page` opens: now when it
// can take it, else as soon as it is shown and enabled (a page that loads
// its data first or builds its form again). Without `field`, the page's
// first field. A field of the page the user chose meanwhile keeps it.
void openOn(QWidget* page, std::function<QWidget*()> field = {});

// True when the keyboard is inside `page`: what a page about to close
// asks before it hands the focus over.
bool holds(const QWidget* page);

// After a page that held the keyboard closed: `preferred` (the list the
// user came from) takes it when it can, else the first field of `page`.
void land(QWidget* page, QWidget* preferred);

} // namespace PageFocus
