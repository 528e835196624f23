#pragma once

class QWidget;

// The one About window: a visible window is brought to the front; otherwise
// a new one is built, centred and kept.
namespace AboutOrbelWindow {

void open();
// The window last opened (closed windows included), or null.
QWidget* window();

} // namespace AboutOrbelWindow
