#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class CustomerDisplayController;
class LoopingAdVideo;
class QVariantAnimation;

// The advertisement area of a customer display pane: the gradient when no
// advertisement is live, else the shown picture (filling the area, cut at
// its edges, black when it cannot be decoded) or video. A change of
// advertisement fades in over 0.45 s. Main thread.
class CustomerAdLayer : public QWidget
{
    Q_OBJECT

public:
    CustomerAdLayer(CustomerDisplayController& controller, QWidget* parent = nullptr);
    ~CustomerAdLayer() override;

    // Shows what the controller says now; a video already playing its path
    // goes on where it is.
    void refresh();
    // Drops the picture and stops any video (the pane is not shown).
    void release();

    QString shownPath() const { return m_path; }
    // The video player of the shown video, or null.
    LoopingAdVideo* video() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CustomerDisplayController& m_controller;
    QString m_path;
    QImage m_image;
    QImage m_previous;
    QPointer<LoopingAdVideo> m_video;
    QVariantAnimation* m_fade = nullptr;
    bool m_active = false;
};
