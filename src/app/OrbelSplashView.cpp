/*
 * Paints the start-up screen by hand in one paintEvent, either as a step list with a percentage
 * bar or as a plain spinner over a status line. A SplashController holds the status, steps and
 * progress. The view adds only motion: the spinner's angle, the brand's entrance and a bar fill
 * that trails the real progress. Timers and animations change those three values and ask for a
 * repaint, and showEvent starts the two animations. The layout is worked out afresh on each paint,
 * heights first and then the drawing from top to bottom, so both halves must use the same numbers.
 */
#include "OrbelSplashView.h"

#include "MakerSite.h"
#include "SplashController.h"
#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/L10n.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>
#include <QVariantAnimation>

namespace {

// Channels and opacity are fractions from 0 to 1, not 0 to 255.
QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Keeps the widget's font family and sets the size in pixels, so text fits the fixed pixel heights
// of the layout whatever the system's point size.
QFont sizedFont(const QWidget* widget, double pixelSize, QFont::Weight weight)
{
    QFont f = widget->font();
    f.setPixelSize(int(std::round(pixelSize)));
    f.setWeight(weight);
    return f;
}

constexpr double kCardWidth = 380;

// The splash's backdrop and the white text on it: faint whites are lifted
// to stay readable (4.5:1) on the backdrop and its cards.
const QColor kBackdrop = QColor::fromRgbF(0.055f, 0.06f, 0.09f);

// For text only: the opacity asked for is a wish and may come back stronger. Fills and outlines
// use rgb(), which keeps their faintness exactly.
QColor faintWhite(double opacity)
{
    // The cards add 5 % white; measure against that, the lighter surface.
    const QColor card = Contrast::over(QColor::fromRgbF(1, 1, 1, 0.05f), kBackdrop);
    return Contrast::readableOn(QColor::fromRgbF(1, 1, 1, float(opacity)), card);
}

} // namespace

OrbelSplashView::OrbelSplashView(const QString& status, bool meter, QWidget* parent)
    : QWidget(parent)
    , m_controller(new SplashController(status, meter, this))
{
    setObjectName(meter ? QStringLiteral("splashMeter") : QStringLiteral("splash"));
    // Qt no longer clears the widget before painting, so paintEvent has to cover the whole
    // rectangle itself, which its first fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The bar starts at the progress already reached instead of running up from zero.
    m_shownProgress = m_controller->progress();

    // One turn takes 900 ms and repeats without end; 360 and 0 degrees look the same, so the wrap
    // does not show.
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(900);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });

    m_appear = new QVariantAnimation(this);
    m_appear->setStartValue(0.0);
    m_appear->setEndValue(1.0);
    m_appear->setDuration(350);
    m_appear->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_appear, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Stored before the signal goes out, so that a listener sees the new value.
        m_entrance = value.toDouble();
        Q_EMIT entranceChanged();
        update();
    });

    // The bar follows the figure frame by frame. Restarting an eased
    // animation on every change (page details arrive many times a second)
    // kept it near its slow start, far behind the percentage.
    m_fill = new QTimer(this);
    m_fill->setInterval(16);
    connect(m_fill, &QTimer::timeout, this, [this] {
        // The timer stops only when the two values are exactly equal, so nextFill must land on the
        // target itself; one that merely came close would keep the timer and the repaints going.
        m_shownProgress = SplashController::nextFill(m_shownProgress, m_controller->progress());
        if (m_shownProgress == m_controller->progress())
            m_fill->stop();
        update();
    });
    // The timer runs only while the bar has a gap to close. The repaint is asked for regardless,
    // since step marks or the detail text can change while the progress stays the same.
    connect(m_controller, &SplashController::changed, this, [this] {
        if (!m_fill->isActive() && m_shownProgress != m_controller->progress())
            m_fill->start();
        update();
    });
}

OrbelSplashView::~OrbelSplashView() = default;

void OrbelSplashView::setStatus(const QString& status)
{
    m_controller->setStatus(status);
    update();
}

// Can run many times, as a widget may be hidden and shown again. The entrance plays until it has
// reached 1 and is not repeated after that; neither animation is restarted while it runs.
void OrbelSplashView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_appear->state() != QAbstractAnimation::Running && m_entrance < 1.0)
        m_appear->start();
    if (m_spin->state() != QAbstractAnimation::Running)
        m_spin->start();
}

void OrbelSplashView::paintSpinner(QPainter& painter, QPointF centre, double radius, const QColor& colour) const
{
    painter.save();
    // The stroke grows with the circle but stays at least 1.5 wide: radius 9 gives 2, radius 6
    // would give 1.33 and is raised to 1.5.
    QPen pen(colour, std::max(1.5, radius / 4.5), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF box(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2);
    // Qt counts arcs in sixteenths of a degree, counterclockwise, so the minus sign makes the
    // three-quarter arc turn clockwise.
    painter.drawArc(box, int(-m_angle * 16), 270 * 16);
    painter.restore();
}

void OrbelSplashView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Painter coordinates are not mirrored by Qt, so each row below picks its side from this flag.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF area(rect());
    painter.fillRect(rect(), kBackdrop);

    // The glow: a 280-point circle softened by a radial fade.
    {
        const QPointF centre = area.center() - QPointF(0, 180);
        const double radius = 140 + 48;
        QRadialGradient glow(centre, radius);
        glow.setColorAt(0.0, rgb(0.18, 0.72, 0.68, 0.16));
        glow.setColorAt(0.55, rgb(0.18, 0.72, 0.68, 0.12));
        glow.setColorAt(1.0, rgb(0.18, 0.72, 0.68, 0.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, radius, radius);
    }

    const bool meter = m_controller->meter();
    const QList<SplashController::Step>& steps = SplashController::steps();
    // Icon tile, gap and name line: 116 in all. The name is drawn 86 below the top, which is the
    // tile plus the gap.
    const double brandHeight = 76 + 10 + 30;
    // Padding of 18 above and below, rows of 22 and gaps of 10 between them; four steps would give
    // 36 + 88 + 30 = 154. The row loop below must advance by the same 32.
    const double stepsHeight = 18 * 2 + steps.size() * 22 + (steps.size() - 1) * 10;
    // A detail too long for the row beside the percentage (a store failure
    // with its cause and what happens next) is shown whole under the bar.
    const double cardWidth = std::min(kCardWidth, area.width() - 56);
    const QFont detailFont = sizedFont(this, 11, QFont::Medium);
    const QFontMetrics detailMetrics(detailFont);
    const QString detailText = meter ? m_controller->detailText() : QString();
    // Measured for the widest figure, not the current one, so the detail does not jump between the
    // row and the space under the bar as the percentage gains digits.
    const int percentRoom = QFontMetrics(sizedFont(this, 20, QFont::Bold)).horizontalAdvance(QStringLiteral("100%")) + 12;
    const QStringList detailBelow = detailMetrics.horizontalAdvance(detailText) > int(cardWidth) - percentRoom
                                        ? SplashController::detailLines(detailText, detailMetrics, int(cardWidth))
                                        : QStringList();
    const double lineHeight = detailMetrics.height() + 2;
    // Percentage row, gap and bar make 42. Two detail lines of 15 would add 10 + 30, for 82, and
    // move the whole block up by half of that.
    const double meterHeight = 28 + 8 + 6 + (detailBelow.isEmpty() ? 0 : 10 + detailBelow.size() * lineHeight);
    const double middleHeight = meter ? stepsHeight + 22 + meterHeight : 20 + 22 + 18;
    const double footerSpace = 28 + 14;
    // Centres the block in the space above the footer. Without the meter at a height of 690: (690
    // - 42 - 198) / 2 = 225.
    double y = (area.height() - footerSpace - (brandHeight + 22 + middleHeight)) / 2;
    // In a short window the block runs over at the bottom rather than losing the brand at the top.
    y = std::max(y, 20.0);
    const double cx = area.center().x();

    // Brand block, fading in and rising 8 points.
    painter.save();
    // Applies until the restore() below; without that pair the steps, bar and footer would fade in
    // too.
    painter.setOpacity(m_entrance);
    const double lift = (1.0 - m_entrance) * 8;
    const QRectF tile(cx - 38, y + lift, 76, 76);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 20, 20);
    painter.fillPath(tilePath, rgb(1, 1, 1, 0.06));
    painter.setPen(QPen(rgb(1, 1, 1, 0.12), 1));
    painter.drawPath(tilePath);
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull()) {
        const QRectF iconRect(cx - 31, y + lift + 7, 62, 62);
        QPainterPath clip;
        clip.addRoundedRect(iconRect, 16, 16);
        painter.setClipPath(clip);
        painter.drawPixmap(iconRect.toRect(), appIcon.pixmap(124, 124));
        // The name is drawn below the icon and would be cut away if the clip stayed on.
        painter.setClipping(false);
    }
    painter.setPen(Qt::white);
    painter.setFont(sizedFont(this, 24, QFont::DemiBold));
    painter.drawText(QRectF(0, y + lift + 86, area.width(), 30), Qt::AlignCenter, QStringLiteral("OrbelPos"));
    painter.restore();
    // Leaves the lift out, so what follows stays still while the brand rises.
    y += brandHeight + 22;

    if (meter) {
        const QRectF card(cx - cardWidth / 2, y, cardWidth, stepsHeight);
        QPainterPath cardPath;
        cardPath.addRoundedRect(card, 16, 16);
        painter.fillPath(cardPath, rgb(1, 1, 1, 0.05));
        painter.setPen(QPen(rgb(1, 1, 1, 0.08), 1));
        painter.drawPath(cardPath);
        double rowY = card.top() + 18;
        for (int i = 0; i < steps.size(); ++i) {
            const auto state = m_controller->stepState(i);
            const double markX = rtl ? card.right() - 18 - 22 : card.left() + 18;
            const QRectF mark(markX, rowY, 22, 22);
            painter.setPen(Qt::NoPen);
            painter.setBrush(state == SplashController::StepState::done ? rgb(0.22, 0.78, 0.62) : rgb(1, 1, 1, 0.08));
            painter.drawEllipse(mark);
            if (state == SplashController::StepState::done) {
                painter.drawPixmap(mark.adjusted(5, 5, -5, -5).toRect(),
                                   Icons::tinted(QStringLiteral("checkmark"), 12, Qt::white, devicePixelRatioF()));
            } else if (state == SplashController::StepState::running) {
                paintSpinner(painter, mark.center(), 6, Qt::white);
            }
            const bool waiting = state == SplashController::StepState::waiting;
            painter.setPen(waiting ? faintWhite(0.38) : QColor(Qt::white));
            painter.setFont(sizedFont(this, 13, state == SplashController::StepState::running ? QFont::DemiBold : QFont::Medium));
            // The text runs from 10 past the mark to 18 inside the card's far edge. On a card 380
            // wide that is 312 in either direction.
            const QRectF textRect = rtl ? QRectF(card.left() + 18, rowY, mark.left() - 10 - card.left() - 18, 22)
                                        : QRectF(mark.right() + 10, rowY, card.right() - 18 - mark.right() - 10, 22);
            // AlignAbsolute stops Qt from swapping left and right a second time in a right-to-left
            // layout.
            painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                             L10n::t(steps[i].key));
            rowY += 22 + 10;
        }
        y += stepsHeight + 22;

        const QRectF meterRow(cx - cardWidth / 2, y, cardWidth, 28);
        painter.setPen(Qt::white);
        QFont percentFont = sizedFont(this, 20, QFont::Bold);
        percentFont.setStyleHint(QFont::Monospace);
        painter.setFont(percentFont);
        const QString percentText = QString::number(m_controller->progressPercent()) + QLatin1Char('%');
        painter.drawText(meterRow, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft), percentText);
        const int percentWidth = QFontMetrics(percentFont).horizontalAdvance(percentText);
        painter.setFont(detailFont);
        painter.setPen(faintWhite(0.45));
        // Takes the current figure's real width plus a gap of 12 off the side where the percentage
        // stands.
        const QRectF detailRect = meterRow.adjusted(rtl ? 0 : percentWidth + 12, 0, rtl ? -(percentWidth + 12) : 0, 0);
        if (detailBelow.isEmpty()) {
            const QString detail = SplashController::fitDetail(detailText, detailMetrics, int(detailRect.width()));
            painter.drawText(detailRect, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignLeft : Qt::AlignRight),
                             detail);
        }

        const QRectF track(meterRow.left(), meterRow.bottom() + 8, cardWidth, 6);
        QPainterPath trackPath;
        trackPath.addRoundedRect(track, 3, 3);
        painter.fillPath(trackPath, rgb(1, 1, 1, 0.1));
        // Uses the trailing value, while the percentage above shows the controller's own, so the
        // figure can be ahead of the bar for a moment.
        const double fill = SplashController::fillWidth(track.width(), m_shownProgress);
        const QRectF fillRect = rtl ? QRectF(track.right() - fill, track.top(), fill, 6) : QRectF(track.left(), track.top(), fill, 6);
        // Spans the whole track, not the filled part, so each spot keeps its colour as the bar
        // grows and the end colour shows only near completion.
        QLinearGradient gradient(rtl ? track.topRight() : track.topLeft(), rtl ? track.topLeft() : track.topRight());
        gradient.setColorAt(0, rgb(0.3, 0.82, 0.7));
        gradient.setColorAt(1, rgb(0.28, 0.56, 0.96));
        QPainterPath fillPath;
        fillPath.addRoundedRect(fillRect, 3, 3);
        painter.fillPath(fillPath, gradient);
        double lineY = track.bottom() + 10;
        for (const QString& line : detailBelow) {
            // Relies on the detail font and faint pen set before the bar; a pen or font change in
            // between would show here.
            painter.drawText(QRectF(track.left(), lineY, cardWidth, lineHeight), Qt::AlignCenter, line);
            lineY += lineHeight;
        }
    } else {
        paintSpinner(painter, QPointF(cx, y + 10), 9, rgb(1, 1, 1, 0.7));
        painter.setPen(faintWhite(0.5));
        painter.setFont(sizedFont(this, 13, QFont::Medium));
        painter.drawText(QRectF(28, y + 20 + 22, area.width() - 56, 18), Qt::AlignCenter, m_controller->status());
    }

    painter.setPen(faintWhite(0.28));
    painter.setFont(sizedFont(this, 11, QFont::DemiBold));
    // Tied to the window's bottom edge, not to y; its top lies 42 above that edge, the room kept
    // free as footerSpace.
    painter.drawText(QRectF(0, area.height() - 28 - 14, area.width(), 14), Qt::AlignCenter, MakerSite::domain());
}
