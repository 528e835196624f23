#pragma once

#include <QString>

// A text from the server (a name, a note, a message) may be megabytes long;
// what a person is shown of it is cut to what a screen can hold.
namespace TextLimit {

// The most characters shown of one text.
inline constexpr qsizetype kMostShown = 2000;

// `text` whole when short, else its first kMostShown characters (a
// surrogate pair is never split) and "…".
QString cut(const QString& text);

} // namespace TextLimit
