#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class RepairRoundedBox;

// The repair editors' labelled multi-line editor: the name in the caption
// font above a text editor at least 68 pixels high, on a rounded box in the
// bar colour with a 1-pixel outline. The caller owns the text: setText()
// shows it, textEdited() reports what the user types.
class RepairEditText : public QWidget
{
    Q_OBJECT
public:
    explicit RepairEditText(const QString& name, QWidget* parent = nullptr);

    QString text() const;
    // Does not emit textEdited(); keeps the cursor when the text is the same.
    void setText(const QString& text);
    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* label() const { return m_label; }
    // The box's fill and outline; by default the repair sheets' bar and card
    // outline colours of the scheme the widget is drawn in.
    void setColors(const QColor& fill, const QColor& outline);

    static QColor barColor(bool dark);
    static QColor outlineColor(bool dark);

Q_SIGNALS:
    void textEdited(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    QLabel* m_label = nullptr;
    RepairRoundedBox* m_box = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QColor m_fill;
    QColor m_outline;
    bool m_updating = false;
};

// Builds the editor named `name`.
RepairEditText* editText(const QString& name, QWidget* parent);
