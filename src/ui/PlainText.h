#pragma once

class QLabel;
class QString;

// Texts from the server, a phone, a file or the user are shown as written,
// never read as markup: a name such as <img src="/a/local/picture.png"> must
// neither draw nor read that picture, and <h1> in a reference is no heading.
//
// Every label of the program is plain text unless it asks for rich text
// itself (setTextFormat(Qt::RichText)): a label still on Qt's AutoText
// becomes plain text when it is first polished, message boxes included.
// Tooltips that look like markup (a widget's own, or an item view's) are
// shown escaped.
namespace PlainText {

// Makes `label` show its text as written, at once (before it is polished).
QLabel* apply(QLabel* label);
// For the few labels whose own layout needs rich text: a value as literal
// HTML text.
QString escaped(const QString& value);
// A text for QToolTip::showText, which reads markup: shown as written.
QString forToolTip(const QString& text);

} // namespace PlainText
