#pragma once

#include <QString>

class QWidget;

// The one Help window: a visible window is brought to the front (its search
// text kept); otherwise a new window is built with the given search text.
namespace HelpOrbelWindow {

void open(const QString& query);
// The window last opened (closed windows included), or null.
QWidget* window();

} // namespace HelpOrbelWindow
