#pragma once

#include <QLayout>
#include <QList>

// Lays its items side by side, centred, and starts a new line where the
// next one would not fit: a row of buttons or pills in a narrow column
// takes two lines rather than push the column wider than its place.
// Mirrors in a right-to-left window.
class WrapLayout : public QLayout
{
public:
    explicit WrapLayout(int spacing = 6, QWidget* parent = nullptr);
    ~WrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (when `apply`) and returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
};
