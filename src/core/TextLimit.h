#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// A text from the server (a name, a note, a message) may be megabytes long;
// what a person is shown of it is cut to what a screen can hold.
namespace TextLimit {

// The most characters shown of one text.
inline constexpr qsizetype kMostShown = 2000;

// `text` whole when short, else its first kMostShown characters (a
// surrogate pair is never split) and "…".
QString cut(const QString& text);

// The most characters of a text the program keeps in a record it reads
// from the server (a note, a staff note): far beyond any note a person
// writes, and little enough to store, read back and copy at once.
inline constexpr qsizetype kMostKept = 16 * 1024;

// `text` whole when it is no longer than `most`, else its first `most`
// characters (a surrogate pair is never split) and "…".
QString cut(const QString& text, qsizetype most);

// The most characters of a text a search looks for: a name picked or pasted
// into a search field may be as long as the server sent it.
inline constexpr qsizetype kMostSearched = 100;

// What a search looks for: `text` trimmed, no longer than kMostSearched (a
// surrogate pair is never split). Reads no more of `text` than that.
QString searched(const QString& text);

// `object` with every text in it, at any depth (values, not keys), cut to
// `most` characters as cut() does; what is short is kept as it came.
QJsonObject cutTexts(const QJsonObject& object, qsizetype most = kMostShown);
QJsonArray cutTexts(const QJsonArray& array, qsizetype most = kMostShown);

} // namespace TextLimit
