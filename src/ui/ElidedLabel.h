#pragma once

#include <QLabel>

// A one-line label for names of any length (locations, customers): when the
// text does not fit it ends in "…" (at the end of the reading direction)
// instead of being cut through a letter, and the whole text shows as its
// tooltip. It can shrink below its text's width.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // The text as shown, "…" included when it does not fit.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
