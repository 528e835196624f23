/*
 * Draws a capsule button with an icon, a title and, from a count of 1 up, a number badge. sizeHint
 * adds up the same paddings, gaps and fonts that paintEvent then lays out from left to right, so a
 * change to one must be made in the other. Positions are computed for left-to-right and mirrored
 * within the capsule at the moment of drawing. A new count or language changes the width, hence
 * the geometry update before the repaint.
 */
#include "FilterLaunchButton.h"

#include "AppAppearance.h"
#include "Icons.h"
#include "L10n.h"
#include "OrbelSurface.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {
QFont titleFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    return f;
}
QFont badgeFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(11);
    f.setBold(true);
    return f;
}
} // namespace

FilterLaunchButton::FilterLaunchButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("filterLaunchButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(L10n::t(QStringLiteral("filter.title")));
    connect(&AppAppearance::shared(), &AppAppearance::languageChanged, this, [this] {
        setText(L10n::t(QStringLiteral("filter.title")));
        updateGeometry();
        update();
    });
}

void FilterLaunchButton::setCount(int count)
{
    m_count = count;
    // The badge is only painted, so assistive tools learn the number from this description.
    setAccessibleDescription(badgeText());
    updateGeometry();
    update();
}

QString FilterLaunchButton::badgeText() const
{
    return m_count >= 1 ? QString::number(m_count) : QString();
}

QSize FilterLaunchButton::sizeHint() const
{
    // Left padding, icon, gap, title, right padding: a title 40 wide gives 16 + 14 + 6 + 40 + 16 =
    // 92, and 96 with the side margins added below.
    int w = 16 + 14 + 6 + QFontMetrics(titleFont(font())).horizontalAdvance(text()) + 16;
    // A gap of 6 and the number with 6 of pill on each side.
    if (!badgeText().isEmpty())
        w += 6 + QFontMetrics(badgeFont(font())).horizontalAdvance(badgeText()) + 12;
    // The 4 extra leaves 2 at each side of the capsule; the 8 extra leaves 4 above and below it.
    return {w + 4, 36 + 8};
}

void FilterLaunchButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 36 points high, in the middle of its height so it sits level with the
    // 36-point buttons beside it; the room under it holds the accent shadow.
    const QRectF capsule(2, (height() - 36) / 2, width() - 4, 36);
    // Drawn first so the capsule covers all but its lower edge. At the hinted height of 44 the
    // capsule spans 4 to 40 and the shadow ends at 43, still inside the widget.
    QPainterPath shadow;
    shadow.addRoundedRect(capsule.translated(0, 3), 18, 18);
    p.fillPath(shadow, OrbelSurface::withOpacity(OrbelSurface::accent(), 0.28 * 0.5));
    QPainterPath path;
    path.addRoundedRect(capsule, 18, 18);
    QLinearGradient g(capsule.topLeft(), capsule.bottomRight());
    g.setColorAt(0, OrbelSurface::accent());
    g.setColorAt(1, QColor::fromRgbF(0.08f, 0.38f, 0.42f));
    p.fillPath(path, g);
    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 255, 140), 1.5));
        p.drawPath(path);
    }

    const Qt::LayoutDirection dir = layoutDirection();
    const QRect frame = capsule.toRect();
    int x = frame.left() + 16;
    const int cy = frame.center().y();
    const QRect iconRect(x, cy - 7, 14, 14);
    p.drawPixmap(QStyle::visualRect(dir, frame, iconRect),
                 Icons::tinted(QStringLiteral("line.3.horizontal.decrease.circle.fill"), 14, Qt::white, devicePixelRatioF()));
    // QRect::right() is left + width - 1, so the 1 steps past the icon before the gap of 6.
    x = iconRect.right() + 1 + 6;
    const QFont tf = titleFont(font());
    const int tw = QFontMetrics(tf).horizontalAdvance(text());
    p.setFont(tf);
    p.setPen(Qt::white);
    const QRect textRect(x, frame.top(), tw, frame.height());
    p.drawText(QStyle::visualRect(dir, frame, textRect), Qt::AlignCenter, text());
    const QString badge = badgeText();
    if (!badge.isEmpty()) {
        x = textRect.right() + 1 + 6;
        const QFont bf = badgeFont(font());
        const QFontMetrics bm(bf);
        const QRect badgeRect(x, cy - (bm.height() + 2) / 2, bm.horizontalAdvance(badge) + 12, bm.height() + 2);
        // The pill and its number share the mirrored rectangle, which puts the badge left of the
        // title in a right-to-left layout.
        const QRect vr = QStyle::visualRect(dir, frame, badgeRect);
        QPainterPath pill;
        pill.addRoundedRect(vr, vr.height() / 2.0, vr.height() / 2.0);
        p.fillPath(pill, QColor::fromRgbF(1, 1, 1, 0.22f));
        p.setFont(bf);
        p.drawText(vr, Qt::AlignCenter, badge);
    }
}
