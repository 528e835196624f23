/*
 * Paints the advertisement the controller names, or hands the area to a child video player.
 * refresh() compares the controller's path with the one held and, on a change, swaps the picture
 * or player and starts the fade; paintEvent() then draws purely from that stored state. End and
 * failure of a video go back to the controller, which decides what follows. release() returns the
 * layer to its inactive state, so the next refresh() loads afresh and shows without a fade.
 */
#include "display/CustomerAdLayer.h"

#include "display/CustomerDisplayController.h"
#include "display/CustomerDisplaySettings.h"
#include "display/LoopingAdVideo.h"
#include "ui/ImageDecoding.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QUrl>
#include <QVariantAnimation>

namespace {

const QColor kBackground = QColor::fromRgbF(0.07f, 0.08f, 0.10f);
const QColor kGradientStart = QColor::fromRgbF(0.08f, 0.28f, 0.28f);

// The picture scaled to cover `box`, centred, what overflows cut off.
void paintFilling(QPainter& painter, const QImage& image, const QRect& box)
{
    if (image.isNull()) {
        painter.fillRect(box, Qt::black);
        return;
    }
    // Expanding keeps the proportions and covers both sides: a 400x300 picture in an 800x400 box
    // becomes 800x600, and 200 rows fall outside.
    const QSize size = image.size().scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRect target(box.center().x() - size.width() / 2 + 1, box.center().y() - size.height() / 2 + 1,
                       size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}

} // namespace

CustomerAdLayer::CustomerAdLayer(CustomerDisplayController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_fade(new QVariantAnimation(this))
{
    // Qt no longer clears the background first, so paintEvent() has to fill the whole area itself
    // unless the video widget covers it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_fade->setDuration(450);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // The old picture is needed only while the fade runs, so its memory is let go at the end.
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        m_previous = QImage();
        update();
    });
}

CustomerAdLayer::~CustomerAdLayer() = default;

LoopingAdVideo* CustomerAdLayer::video() const
{
    return m_video.data();
}

void CustomerAdLayer::refresh()
{
    const QString path = m_controller.shownAd();
    const bool wasActive = m_active;
    m_active = true;
    if (wasActive && path == m_path) {
        // Attached again although the path is the same, because loopsAlone() may have changed:
        // when the other advertisements go, the remaining video must loop.
        if (m_video)
            m_video->attach(QUrl::fromLocalFile(path), m_controller.loopsAlone(), [this, path] { m_controller.videoEnded(path); });
        return;
    }
    // Taken before m_image is cleared. It is null after a video or the gradient, and the fade then
    // starts from the plain background.
    const QImage before = m_image;
    m_path = path;
    m_image = QImage();
    // Each path gets its own player, started from the beginning.
    if (m_video) {
        // deleteLater() keeps the player alive until the event loop runs, in case this call came
        // out of one of its own signals; the pointer is cleared at once so that painting no longer
        // counts on it.
        m_video->tearDown();
        m_video->deleteLater();
        m_video = nullptr;
    }
    if (!path.isEmpty() && CustomerDisplaySettings::isVideo(path)) {
        m_video = new LoopingAdVideo(this);
        m_video->setGeometry(rect());
        // Connected before attach() so that an early failure is heard. The path is captured by
        // value, which lets the controller ignore a report from a video no longer shown.
        connect(m_video, &LoopingAdVideo::failed, this, [this, path] { m_controller.videoFailed(path); });
        m_video->attach(QUrl::fromLocalFile(path), m_controller.loopsAlone(), [this, path] { m_controller.videoEnded(path); });
        m_video->show();
    } else if (!path.isEmpty()) {
        m_image = ImageDecoding::readFile(path);
    }
    // stop() does not emit finished, so both branches below set m_previous themselves.
    m_fade->stop();
    if (wasActive && isVisible()) {
        m_previous = before;
        m_fade->start();
    } else {
        m_previous = QImage();
    }
    update();
}

void CustomerAdLayer::release()
{
    m_active = false;
    m_fade->stop();
    m_path.clear();
    m_image = QImage();
    m_previous = QImage();
    if (m_video) {
        m_video->tearDown();
        m_video->deleteLater();
        m_video = nullptr;
    }
}

void CustomerAdLayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_video)
        m_video->setGeometry(rect());
}

void CustomerAdLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect box = rect();
    if (m_video)
        return;
    if (m_path.isEmpty()) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        if (layoutDirection() == Qt::RightToLeft)
            gradient = QLinearGradient(box.topRight(), box.bottomLeft());
        gradient.setColorAt(0, kGradientStart);
        gradient.setColorAt(1, kBackground);
        painter.fillRect(box, gradient);
        return;
    }
    // Outside a running fade the picture is fully opaque. At 0.4 the old picture is painted solid
    // and the new one over it at 40 percent.
    const double shown = m_fade->state() == QAbstractAnimation::Running ? m_fade->currentValue().toDouble() : 1.0;
    if (shown < 1.0) {
        if (!m_previous.isNull())
            paintFilling(painter, m_previous, box);
        else
            painter.fillRect(box, kBackground);
    }
    painter.setOpacity(shown);
    paintFilling(painter, m_image, box);
}
