#pragma once

#include <QFrame>

class QLabel;
class QPlainTextEdit;

// The multi-line box for a pasted access code: plain text, a placeholder
// over the empty box, rounded border. The bound text is pushed in only while
// the user is not typing in the box.
class LoginTextArea : public QFrame
{
    Q_OBJECT
public:
    LoginTextArea(const QString& placeholder, bool monospaced, QWidget* parent = nullptr);

    QString text() const;
    // Takes the screen's text, unless the box has the keyboard focus.
    void setBoundText(const QString& text);
    void setPlaceholder(const QString& placeholder);
    QPlainTextEdit* editor() const { return m_edit; }
    QLabel* placeholderLabel() const { return m_placeholder; }

Q_SIGNALS:
    // The user changed the text (typed, pasted, deleted).
    void textEdited(const QString& text);
    // Return or keypad Enter was pressed in the box (Shift+Return is a line break).
    void submitRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updatePlaceholder();
    void placePlaceholder();

    QPlainTextEdit* m_edit;
    QLabel* m_placeholder;
    bool m_pushing = false;
};
