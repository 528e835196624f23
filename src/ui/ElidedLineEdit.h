#pragma once

#include <QLineEdit>

// A line field for a name that is also edited (the counter's customer):
// while it has no focus a text wider than the field shows its start and
// ends in "…" instead of showing its scrolled end cut through a letter;
// with focus it edits as a plain QLineEdit.
class ElidedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ElidedLineEdit(QWidget* parent = nullptr);

    // The text as drawn while the field has no focus.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textArea() const;
};
