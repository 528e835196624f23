#pragma once

class QLabel;
class QLineEdit;

// A QLabel aligns its text by the text's own direction, so a Spanish label
// in an Arabic (right-to-left) window stays on the left while the icon
// beside it moves to the right. These keep a label on the window's reading
// side, next to its icon, and follow later direction changes.
namespace ReadingDirection {

void keepLeading(QLabel* label);
// The same on the reading's far side: an amount under its heading in a
// column of numbers.
void keepTrailing(QLabel* label);
// The same for a line field whose text (a user name, an address) is written
// in Latin letters.
void keepLeading(QLineEdit* field);

// Every line field of the application left at its leading default is kept
// on the window's reading side from then on: such a field aligns by its
// text's direction, and an empty one by the keyboard's, so in an Arabic
// window the caret sat on the left under a placeholder on the right and a
// Latin name drifted away from the field's icon. A side a caller chose (an
// amount on the right) stays.
void keepFieldsOnReadingSide();

} // namespace ReadingDirection
