#pragma once

#include <QLineEdit>

class QAction;

// A single-line field for a device's password, PIN or unlock pattern: the
// text is masked until the user shows it with the eye at the field's end
// (and masked again with the same button), so it is not read over the
// counter by whoever stands there.
class RepairSecretField : public QLineEdit
{
    Q_OBJECT
public:
    explicit RepairSecretField(QWidget* parent = nullptr);

    bool isRevealed() const { return echoMode() == QLineEdit::Normal; }
    void setRevealed(bool revealed);
    // The eye button (objectName "revealAction").
    QAction* revealAction() const { return m_reveal; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    QAction* m_reveal = nullptr;
};
