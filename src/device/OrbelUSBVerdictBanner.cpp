/*
 * Paints a verdict as a rounded card with a score ring on one side and four lines of text on the
 * other. The size hint and the painting take their fonts, ring size and padding from the same
 * helpers, so a change to the layout has to be made in both places. The setters skip equal values,
 * and otherwise ask for a new layout as well as a repaint, because texts and compact mode both
 * affect the size. Right-to-left layouts are handled by mirroring each rectangle by hand.
 */
#include "device/OrbelUSBVerdictBanner.h"

#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

QColor rgb(double r, double g, double b, double opacity = 1.0)
{
    QColor c = QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

// A verdict's text in the chosen language; the Spanish one when it has no key.
QString verdictText(const QString& text, const QString& key)
{
    return key.isEmpty() ? text : L10n::t(key);
}

constexpr int kSpacing = 12;
constexpr int kLineGap = 4;
// Pen width of the ring. The circle is inset by half of it, so that the stroke stays inside the
// ring's box.
constexpr double kStroke = 6.0;

struct Fonts {
    QFont brand;
    QFont headline;
    QFont caption;
    QFont fingerprint;
    QFont score;
    QFont grade;
};

// Sizes are in pixels and do not follow the base font's size; its family carries over, except for
// the fingerprint, which uses the system's fixed-width font.
Fonts fontsFor(const QFont& base, bool compact)
{
    Fonts f;
    f.brand = base;
    f.brand.setPixelSize(10);
    f.brand.setWeight(QFont::Black);
    f.headline = base;
    f.headline.setPixelSize(compact ? 12 : 14);
    f.headline.setWeight(QFont::DemiBold);
    f.caption = base;
    f.caption.setPixelSize(11);
    f.fingerprint = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.fingerprint.setPixelSize(11);
    f.fingerprint.setWeight(QFont::DemiBold);
    f.score = base;
    f.score.setPixelSize(compact ? 16 : 20);
    f.score.setWeight(QFont::Bold);
    f.grade = base;
    f.grade.setPixelSize(10);
    f.grade.setWeight(QFont::Black);
    return f;
}

} // namespace

OrbelUSBVerdictBanner::OrbelUSBVerdictBanner(OrbelUSBVerdict verdict, bool compact, QWidget* parent)
    : QWidget(parent)
    , m_verdict(std::move(verdict))
    , m_compact(compact)
{
    setObjectName(QStringLiteral("usbVerdictBanner"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Orbel Lab USB"));
    // Reads m_verdict, as the parameter has been moved from by now.
    setAccessibleDescription(verdictText(m_verdict.headline, m_verdict.headlineKey));
}

void OrbelUSBVerdictBanner::setVerdict(const OrbelUSBVerdict& verdict)
{
    if (verdict == m_verdict) {
        return;
    }
    m_verdict = verdict;
    // The headline is painted, not held by a child label, so the accessible text must be renewed
    // with each new verdict.
    setAccessibleDescription(verdictText(m_verdict.headline, m_verdict.headlineKey));
    updateGeometry();
    update();
}

void OrbelUSBVerdictBanner::setCompact(bool compact)
{
    if (compact == m_compact) {
        return;
    }
    m_compact = compact;
    updateGeometry();
    update();
}

QColor OrbelUSBVerdictBanner::gradeColor(const QString& grade)
{
    if (grade == QLatin1String("A")) {
        return rgb(0.10, 0.55, 0.36);
    }
    if (grade == QLatin1String("B")) {
        return OrbelSurface::accent();
    }
    if (grade == QLatin1String("C")) {
        return rgb(1.0, 0.584, 0.0); // the platform's standard orange
    }
    // Takes "D" and any other text, including the dash of a verdict without a phone.
    return rgb(0.75, 0.22, 0.22);
}

int OrbelUSBVerdictBanner::ringSize() const
{
    return m_compact ? 54 : 68;
}

int OrbelUSBVerdictBanner::padding() const
{
    return m_compact ? 8 : 12;
}

QSize OrbelUSBVerdictBanner::sizeHint() const
{
    const Fonts f = fontsFor(font(), m_compact);
    // Four lines have three gaps between them; paintEvent arrives at the same height by its own
    // sum.
    const int textHeight = QFontMetrics(f.brand).height() + QFontMetrics(f.headline).height()
        + QFontMetrics(f.caption).height() + QFontMetrics(f.fingerprint).height() + 3 * kLineGap;
    const int textWidth = std::max({QFontMetrics(f.headline).horizontalAdvance(verdictText(m_verdict.headline, m_verdict.headlineKey)),
                                    QFontMetrics(f.caption).horizontalAdvance(verdictText(m_verdict.batteryClass, m_verdict.batteryClassKey)),
                                    QFontMetrics(f.fingerprint).horizontalAdvance(m_verdict.fingerprint),
                                    QFontMetrics(f.brand).horizontalAdvance(QStringLiteral("Orbel Lab USB"))});
    // The 8 spare pixels end up in the text column: in normal size 112 + textWidth in all, less 92
    // before the column and 12 after it, leaves textWidth + 8. Without them, rounding could cut
    // the longest line short.
    return {2 * padding() + ringSize() + kSpacing + textWidth + 8, 2 * padding() + std::max(ringSize(), textHeight)};
}

QSize OrbelUSBVerdictBanner::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // Leaves 80 pixels for the text, which is then shortened with an ellipsis: 24 + 68 + 12 + 80 =
    // 184 wide in normal size, 162 in compact. The height does not shrink.
    return {2 * padding() + ringSize() + kSpacing + 80, hint.height()};
}

void OrbelUSBVerdictBanner::changeEvent(QEvent* event)
{
    // A new font changes the size hint; palette and direction change only what is painted. The
    // base class still gets the event afterwards.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::LayoutDirectionChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

void OrbelUSBVerdictBanner::paintEvent(QPaintEvent*)
{
    const bool dark = OrbelSurface::isDark(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QColor grade = gradeColor(m_verdict.grade);
    const QColor text = palette().color(QPalette::WindowText);
    const Fonts f = fontsFor(font(), m_compact);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Card.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 14, 14);
    p.fillPath(shape, OrbelSurface::sectionCardFill(dark));
    // A copy, since the ring and the grade letter need the colour at full strength.
    QColor border = grade;
    border.setAlphaF(0.35F);
    // Half of this one-pixel line falls outside the path; the card's inset of 0.5 keeps that half
    // within the widget.
    p.setPen(QPen(border, 1.0));
    p.drawPath(shape);

    // Mirrors a left-to-right rectangle in Arabic.
    auto place = [&](QRectF r) {
        if (rtl) {
            // For a width of 400, a ring from 12 to 80 moves to 320 to 388, the same 12 pixels
            // from the other edge.
            r.moveLeft(width() - r.right());
        }
        return r;
    };

    // Ring.
    const int pad = padding();
    const int ring = ringSize();
    const QRectF ringBox = place(QRectF(pad, (height() - ring) / 2.0, ring, ring));
    const QRectF circle = ringBox.adjusted(kStroke / 2, kStroke / 2, -kStroke / 2, -kStroke / 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(OrbelSurface::sectionCardBorder(dark), kStroke, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(circle);
    // Held to 0..1, so a score beyond 100 cannot wrap round the ring.
    const double fraction = std::clamp(m_verdict.score / 100.0, 0.0, 1.0);
    if (fraction > 0) {
        // At zero only the grey track is drawn, as round caps could leave a dot. A score of 61
        // gives a span of -3513 sixteenths of a degree.
        p.setPen(QPen(grade, kStroke, Qt::SolidLine, Qt::RoundCap));
        // From the top, clockwise (Qt angles run counter-clockwise).
        p.drawArc(circle, 90 * 16, -static_cast<int>(fraction * 360 * 16));
    }
    const QFontMetrics scoreMetrics(f.score);
    const QFontMetrics gradeMetrics(f.grade);
    const double stack = scoreMetrics.height() + gradeMetrics.height();
    // Score and grade are centred in the ring as one block, the grade directly below.
    const double top = ringBox.center().y() - stack / 2;
    p.setFont(f.score);
    p.setPen(text);
    p.drawText(QRectF(ringBox.left(), top, ring, scoreMetrics.height()), Qt::AlignCenter, QString::number(m_verdict.score));
    p.setFont(f.grade);
    p.setPen(grade);
    p.drawText(QRectF(ringBox.left(), top + scoreMetrics.height(), ring, gradeMetrics.height()), Qt::AlignCenter,
               m_verdict.grade);

    // Text column.
    const double left = pad + ring + kSpacing;
    // Never negative, even when the widget is narrower than ring and padding.
    const double columnWidth = std::max(0.0, width() - left - pad);
    struct Line {
        QFont font;
        QColor color;
        QString text;
    };
    QColor fingerprintColor = dark ? rgb(0.94, 0.965, 1.0, 0.7) : rgb(0.075, 0.10, 0.15, 0.7);
    const QList<Line> lines{
        {f.brand, OrbelSurface::accent(), QStringLiteral("Orbel Lab USB")},
        {f.headline, text, verdictText(m_verdict.headline, m_verdict.headlineKey)},
        {f.caption, OrbelSurface::secondaryText(dark), verdictText(m_verdict.batteryClass, m_verdict.batteryClassKey)},
        {f.fingerprint, fingerprintColor, m_verdict.fingerprint},
    };
    // Starts one gap below zero because the loop adds a gap for each line, one more than lie
    // between them.
    double columnHeight = -kLineGap;
    for (const Line& line : lines) {
        columnHeight += QFontMetrics(line.font).height() + kLineGap;
    }
    double y = (height() - columnHeight) / 2.0;
    // Absolute: the painter would mirror a plain side once more in Arabic.
    const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
    for (const Line& line : lines) {
        const QFontMetrics metrics(line.font);
        p.setFont(line.font);
        p.setPen(line.color);
        // y counts down the card in both directions; only the horizontal position is mirrored.
        const QRectF box = place(QRectF(left, y, columnWidth, metrics.height()));
        p.drawText(box, align, metrics.elidedText(line.text, rtl ? Qt::ElideLeft : Qt::ElideRight, static_cast<int>(columnWidth)));
        y += metrics.height() + kLineGap;
    }
}
