#pragma once

#include <QWidget>

// The 1-pixel rule between a list's header and its rows, in the outline
// colour of the scheme it is drawn in (read when painting, so a switch of
// scheme repaints it) rather than the text colour a plain QFrame line takes.
class Hairline : public QWidget
{
    Q_OBJECT
public:
    explicit Hairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
