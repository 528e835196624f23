#pragma once

#include <QPlainTextEdit>

// The panic log editor: plain text, monospaced 11 pt, lines wrapped at the
// visible edge. An edit by the user is announced without copying the text
// (a log can be megabytes long); a text set from outside replaces the
// contents only when it differs, so the caret and selection survive updates.
class PanicLogBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit PanicLogBox(QWidget* parent = nullptr);

    // Shows `text` unless it is what the editor already holds.
    void showText(const QString& text);

Q_SIGNALS:
    // The user changed the text (typing, pasting, deleting).
    void edited();

private:
    bool m_settingText = false;
};
