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

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void updatePlaceholder();

    QPlainTextEdit* m_edit;
    QLabel* m_placeholder;
    bool m_pushing = false;
};
