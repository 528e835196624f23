#pragma once

#include "core/TextLimit.h"

#include <QString>

#include <functional>

class QLabel;

// A text from the server (a name, a description, a note, a message) may be
// megabytes long; a label lays it out again at every width, holding the
// window for seconds. What a screen shows of it is cut to what a screen can
// hold; the whole text stays one right click away, to copy.
namespace ScreenText {

// The most characters a label shows of one text.
inline constexpr qsizetype kMostShown = TextLimit::kMostShown;

// `text` as a screen shows it (TextLimit::cut).
using TextLimit::cut;
// Shows cut(`whole`) on `label`; a cut text gets a context menu action that
// copies the whole text.
QLabel* show(QLabel* label, const QString& whole);
// Shows `shown`, a text already read cut (DisplayFormat::outsideName), on
// `label`; when `whole`, the text as it came, is longer than a screen holds,
// the context menu copies it.
QLabel* show(QLabel* label, const QString& shown, const QString& whole);
// Shows `shown`, part of a longer text, on `label`; the context menu copies
// the text `whole` makes, only when asked (reading megabytes of HTML into
// text is left until then).
QLabel* show(QLabel* label, const QString& shown, std::function<QString()> whole);

} // namespace ScreenText
