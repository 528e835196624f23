#pragma once

#include <QWidget>

// The three pictures of the sign-in guide.
enum class GuideArt { account, api, copy };

// A small dark picture of one guide step, drawn from plain shapes and three
// tiny words, designed for 92 by 56 points. Static: redrawn only when its
// kind changes.
class GuideThumb : public QWidget
{
    Q_OBJECT
public:
    explicit GuideThumb(GuideArt kind, QWidget* parent = nullptr);

    GuideArt kind() const { return m_kind; }
    void setKind(GuideArt kind);

    QSize sizeHint() const override { return {92, 56}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GuideArt m_kind;
};
