/*
 * Runs one video at a time in a black box, through a player made anew when the url changes.
 * attach() starts it, the player's status signals lead to ended() or failed(), and tearDown()
 * retires the player. m_player names the current player, and the handlers compare against it
 * before acting.
 */
#include "display/LoopingAdVideo.h"

#include <QMediaPlayer>
#include <QPalette>
#include <QStackedLayout>
#include <QVideoWidget>

LoopingAdVideo::LoopingAdVideo(QWidget* parent)
    : QWidget(parent)
    , m_view(new QVideoWidget(this))
{
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    m_view->setPalette(black);
    m_view->setAutoFillBackground(true);
    m_view->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
    auto* layout = new QStackedLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

LoopingAdVideo::~LoopingAdVideo()
{
    // Releases the video output while m_view still exists; child widgets are destroyed later, by
    // the QWidget base.
    tearDown();
}

void LoopingAdVideo::attach(const QUrl& url, bool loop, std::function<void()> onFinished)
{
    m_loop = loop;
    m_onFinished = std::move(onFinished);
    if (m_player && m_current == url) {
        m_player->play();
        return;
    }
    tearDown();
    m_current = url;
    // No audio output is ever set: the display plays no sound.
    m_player = new QMediaPlayer(this);
    m_player->setVideoOutput(m_view);
    // Only this player's end counts, and only while it is the current one.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this, player = m_player](QMediaPlayer::MediaStatus status) {
        if (player != m_player)
            return;
        if (status == QMediaPlayer::EndOfMedia)
            ended();
        else if (status == QMediaPlayer::InvalidMedia)
            Q_EMIT failed();
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this, player = m_player] {
        if (player == m_player)
            Q_EMIT failed();
    });
    m_player->setSource(url);
    m_player->play();
}

void LoopingAdVideo::tearDown()
{
    if (m_player) {
        QMediaPlayer* old = m_player;
        // Cleared before stop(), so a status change sent while stopping fails the handlers' check.
        // deleteLater() is used because this can run inside the player's own signal, when the
        // finished callback calls attach().
        m_player = nullptr;
        old->disconnect(this);
        old->stop();
        old->setVideoOutput(static_cast<QObject*>(nullptr));
        old->deleteLater();
    }
    m_current = QUrl();
}

void LoopingAdVideo::ended()
{
    if (m_loop) {
        m_player->setPosition(0);
        m_player->play();
        Q_EMIT restarted();
        return;
    }
    // Stays on the last frame.
    if (m_onFinished)
        m_onFinished();
}
