#pragma once

#include <QLineEdit>

// The program's one-line text field, drawn as OrbelSelect is so that a row
// of typed and chosen fields reads as one: as tall, the same rounded box in
// the field fill with the field outline, the text starting where the
// select's does. The outline turns to the accent while the field has the
// focus and leans towards it under the mouse. Colours are read when
// painting, so a switch of scheme repaints it.
class OrbelLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit OrbelLineEdit(QWidget* parent = nullptr);
    explicit OrbelLineEdit(const QString& text, QWidget* parent = nullptr);

    // The height every field of the program shares.
    static int fieldHeight();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void init();
    void applyPalette();

    bool m_applying = false;
};
