#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QMediaPlayer;
class QVideoWidget;

// Plays one advertisement video, silent, without controls, filling its box
// with the aspect ratio kept (what overflows is cut). Black until the first
// frame. Either loops for ever or calls back once when the video ends.
// Main thread.
class LoopingAdVideo : public QWidget
{
    Q_OBJECT

public:
    explicit LoopingAdVideo(QWidget* parent = nullptr);
    ~LoopingAdVideo() override;

    // Plays `url`; the same url with a player keeps playing where it is.
    // The loop flag and the callback apply from the next end on.
    void attach(const QUrl& url, bool loop, std::function<void()> onFinished);
    // Stops and drops the player; a later end of the old video calls nothing.
    void tearDown();

    QUrl current() const { return m_current; }
    // The player of the current video; null before attach() and after tearDown().
    QMediaPlayer* player() const { return m_player; }

Q_SIGNALS:
    // The video ran to its end and started again.
    void restarted();
    // The file cannot be played; nothing else follows for it.
    void failed();

private:
    void ended();

    QVideoWidget* m_view = nullptr;
    QMediaPlayer* m_player = nullptr;
    QUrl m_current;
    bool m_loop = false;
    std::function<void()> m_onFinished;
};
