#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

class QMediaPlayer;
class QVideoFrame;
class QVideoSink;

// Takes the first frame of a video file, scaled within `bounds`, and reports
// it once through finished(): a null image when the file gives no frame in
// time. Starts from the event loop, so a caller can connect (or await) first.
// Main thread.
class VideoFirstFrame : public QObject
{
    Q_OBJECT

public:
    VideoFirstFrame(const QString& path, const QSize& bounds, QObject* parent = nullptr);
    ~VideoFirstFrame() override;

    // How long a file may take to give its first frame.
    static constexpr int timeoutMs = 8000;

Q_SIGNALS:
    void finished(const QImage& frame);

private:
    void start();
    void frameArrived(const QVideoFrame& frame);
    void finish(const QImage& frame);

    QString m_path;
    QSize m_bounds;
    QMediaPlayer* m_player = nullptr;
    QVideoSink* m_sink = nullptr;
    bool m_done = false;
};
