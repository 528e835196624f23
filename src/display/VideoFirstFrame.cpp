/*
 * Plays a local video only until a usable picture arrives, then stops and reports it. start()
 * wires a player to a sink; the frame, an error, the video's end and the timer all lead to
 * finish(), whose m_done flag lets only the first of them through.
 */
#include "display/VideoFirstFrame.h"

#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

VideoFirstFrame::VideoFirstFrame(const QString& path, const QSize& bounds, QObject* parent)
    : QObject(parent)
    , m_path(path)
    , m_bounds(bounds)
{
    QTimer::singleShot(0, this, &VideoFirstFrame::start);
}

VideoFirstFrame::~VideoFirstFrame() = default;

void VideoFirstFrame::start()
{
    // No audio output is set: the preview is silent.
    m_player = new QMediaPlayer(this);
    m_sink = new QVideoSink(this);
    m_player->setVideoSink(m_sink);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoFirstFrame::frameArrived);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this] { finish({}); });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::EndOfMedia)
            finish({});
    });
    QTimer::singleShot(timeoutMs, this, [this] { finish({}); });
    m_player->setSource(QUrl::fromLocalFile(m_path));
    m_player->play();
}

void VideoFirstFrame::frameArrived(const QVideoFrame& frame)
{
    if (!frame.isValid())
        return;
    QImage image = frame.toImage();
    if (image.isNull())
        return;
    // Larger in either direction is shrunk to fit, smaller is left alone: with bounds 320x320,
    // 1080x1920 becomes 180x320.
    if (image.width() > m_bounds.width() || image.height() > m_bounds.height())
        image = image.scaled(m_bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    finish(image);
}

void VideoFirstFrame::finish(const QImage& frame)
{
    if (m_done)
        return;
    // Set before stop(), as stopping can send signals that lead back here.
    m_done = true;
    if (m_player)
        m_player->stop();
    Q_EMIT finished(frame);
}
