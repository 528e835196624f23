#pragma once

#include "support/ScreenChecks.h"

#include <QList>

class QWidget;

namespace orbel::test {

// Lists under `root` that a person would have to scroll sideways: a column
// of rows (a top-to-bottom list view, a scroll area of cards) must fit its
// rows to its width. Finds a horizontal scroll bar with room to move, and
// rows or cards reaching past either side of the list's viewport.
QList<ScreenFinding> sidewaysLists(QWidget* root);

} // namespace orbel::test
