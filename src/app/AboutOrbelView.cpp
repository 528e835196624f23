/*
 * Lays out the About panel as one centred column and paints its dark background by hand. The
 * constructor creates the tagline, body and footer labels empty, then calls retranslate() to fill
 * them; the same method runs again when the shared appearance settings report a new language. The
 * small helpers at the top give the labels and chips their light-on-dark look, which does not
 * depend on the program's theme because paintEvent() draws its own gradient under the child
 * widgets.
 */
#include "AboutOrbelView.h"

#include "MakerSite.h"
#include "ui/AppAppearance.h"
#include "ui/Icons.h"
#include "ui/L10n.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace {

// Channels and alpha run from 0 to 1, not 0 to 255: rgb(1, 1, 1, 0.62) is white at 62 percent
// opacity.
QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// The dimming of secondary text is done with the alpha of the text colour, so the gradient shows
// through a little. The size is in points and the parent takes ownership of the label.
QLabel* textLabel(const QString& text, double pointSize, QFont::Weight weight, double opacity, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // The palette is changed on a copy, so the label keeps its old colour until setPalette() hands
    // the copy back. WindowText is the role a QLabel draws its text with.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, rgb(1, 1, 1, opacity));
    label->setPalette(palette);
    return label;
}

// Returns one rounded tile with an icon on the left and its title beside it. The title is set once
// here, from text the caller has already translated.
QWidget* serviceChip(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* chip = new QWidget(parent);
    chip->setObjectName(QStringLiteral("aboutChip"));
    chip->setAttribute(Qt::WA_StyledBackground, true);
    // The object-name selector keeps the border and fill on the chip itself; a bare rule would
    // also reach the two labels inside. Alpha here is out of 255, so 15 is about 6 percent white
    // and 20 about 8 percent.
    chip->setStyleSheet(QStringLiteral("#aboutChip { background: rgba(255,255,255,15); border: 1px solid rgba(255,255,255,20);"
                                       " border-radius: 10px; }"));
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    auto* icon = new QLabel(chip);
    // A fixed column wider than the 14-pixel symbol makes the titles of chips in the same grid
    // column start at the same place.
    icon->setFixedWidth(18);
    icon->setPixmap(Icons::tinted(symbol, 14, rgb(0.62, 0.78, 1.0)));
    layout->addWidget(icon);
    layout->addWidget(textLabel(title, 8.6, QFont::Medium, 0.88, chip));
    layout->addStretch(1);
    return chip;
}

} // namespace

AboutOrbelView::AboutOrbelView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutView"));
    // AboutOrbelWindow::open() centres the window with half of this size, 220 and 280, so both
    // places must change together.
    setFixedSize(440, 560);

    auto* column = new QVBoxLayout(this);
    // The side margins are zero because the body label and the chip grid bring their own, 36 and
    // 32.
    column->setContentsMargins(0, 36, 0, 22);
    column->setSpacing(0);

    auto* icon = new QLabel(this);
    icon->setAlignment(Qt::AlignCenter);
    const QIcon appIcon = QApplication::windowIcon();
    // Without a window icon the label stays empty, but its fixed height below still holds the
    // place, so the rows under it do not move up.
    if (!appIcon.isNull()) {
        QPixmap source = appIcon.pixmap(88, 88);
        // Sized after the pixmap actually returned, since an icon with no larger image can give
        // less than the 88 by 88 asked for.
        QPixmap rounded(source.size());
        // A new QPixmap has undefined content. The corners outside the clip path are never
        // painted, so they must be made transparent first.
        rounded.fill(Qt::transparent);
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rounded.rect()), 20, 20);
        painter.setClipPath(path);
        painter.drawPixmap(0, 0, source);
        // Painting has to be finished before the pixmap is handed to the label; otherwise the
        // painter would stay active on it until the end of the block.
        painter.end();
        icon->setPixmap(rounded);
    }
    icon->setFixedHeight(88);
    column->addWidget(icon);
    column->addSpacing(14);

    auto* name = textLabel(QStringLiteral("OrbelPos"), 21, QFont::Bold, 1.0, this);
    name->setObjectName(QStringLiteral("aboutName"));
    column->addWidget(name);
    column->addSpacing(4);
    // Left empty on purpose, as are the body and footer labels: retranslate() is the one place
    // that writes their text.
    m_tagline = textLabel(QString(), 10, QFont::Medium, 0.62, this);
    m_tagline->setObjectName(QStringLiteral("aboutTagline"));
    column->addWidget(m_tagline);
    column->addSpacing(6);
    auto* version = textLabel(versionLine(), 8.5, QFont::Medium, 0.58, this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    column->addWidget(version);
    column->addSpacing(18);
    m_body = textLabel(QString(), 9.5, QFont::Normal, 0.72, this);
    m_body->setObjectName(QStringLiteral("aboutBody"));
    m_body->setWordWrap(true);
    m_body->setContentsMargins(36, 0, 36, 0);
    column->addWidget(m_body);
    column->addSpacing(20);

    auto* chips = new QGridLayout();
    chips->setContentsMargins(32, 0, 32, 0);
    chips->setHorizontalSpacing(8);
    chips->setVerticalSpacing(8);
    chips->addWidget(serviceChip(L10n::t(QStringLiteral("nav.pos")), QStringLiteral("cart.fill"), this), 0, 0);
    chips->addWidget(serviceChip(L10n::t(QStringLiteral("about.invoicing")), QStringLiteral("doc.text.fill"), this), 0, 1);
    chips->addWidget(serviceChip(L10n::t(QStringLiteral("about.inventory")), QStringLiteral("cube.box.fill"), this), 1, 0);
    chips->addWidget(serviceChip(L10n::t(QStringLiteral("nav.repair")), QStringLiteral("wrench.and.screwdriver.fill"), this), 1, 1);
    column->addLayout(chips);
    // The stretch takes the spare height and so pushes the button and footer to the bottom. The 16
    // pixels after it remain as the smallest gap when a long body text uses up the rest.
    column->addStretch(1);
    column->addSpacing(16);

    auto* link = new QPushButton(Icons::tinted(QStringLiteral("globe"), 14, Qt::white), MakerSite::domain() + QStringLiteral("  ↗"), this);
    link->setObjectName(QStringLiteral("aboutSiteButton"));
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral(
        "#aboutSiteButton { color: white; font-weight: 600; border: none; border-radius: 17px; padding: 8px 22px;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgb(88,78,232), stop:1 rgb(30,122,160)); }"));
    // Passing this as the context ties the connection to the life of the view as well as to that
    // of the button.
    connect(link, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(MakerSite::address()); });
    column->addWidget(link, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    m_footer = textLabel(QString(), 7.5, QFont::Normal, 0.58, this);
    m_footer->setObjectName(QStringLiteral("aboutFooter"));
    column->addWidget(m_footer);

    // The settings object is shared and outlives a single view; Qt drops the connection when the
    // view is destroyed.
    connect(&AppAppearance::shared(), &AppAppearance::languageChanged, this, &AboutOrbelView::retranslate);
    retranslate();
}

AboutOrbelView::~AboutOrbelView() = default;

// Falls back to 1.0 and 1 separately, so a program that sets only its version still gets a build
// number. With neither set, the translated pattern receives "1.0" for its first placeholder and
// "1" for its second.
QString AboutOrbelView::versionLine()
{
    QString version = QApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral("1.0");
    // The build number travels as a dynamic property on the application object. A property that
    // was never set gives an invalid variant, whose string is empty and leads to the fallback
    // below.
    QString build = qApp ? qApp->property("orbelpos_build").toString() : QString();
    if (build.isEmpty())
        build = QStringLiteral("1");
    // Both values go in through one arg() call, so a percent sign with a digit inside the version
    // text is not taken for the second placeholder.
    return L10n::t(QStringLiteral("about.version")).arg(version, build);
}

// Needs the three labels to exist, which is why the constructor calls it last.
void AboutOrbelView::retranslate()
{
    m_tagline->setText(L10n::t(QStringLiteral("about.tagline")));
    m_body->setText(L10n::t(QStringLiteral("about.body")));
    m_footer->setText(L10n::t(QStringLiteral("about.copyright")));
}

// The order matters: the opaque gradient covers the whole widget first, and the translucent glows
// are laid over it.
void AboutOrbelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(rect().topLeft(), rect().bottomRight());
    background.setColorAt(0.0, rgb(0.10, 0.08, 0.22));
    background.setColorAt(0.5, rgb(0.06, 0.07, 0.11));
    background.setColorAt(1.0, rgb(0.05, 0.12, 0.16));
    painter.fillRect(rect(), background);

    // Blurred circles drawn as radial fades: same look, no offscreen blur.
    auto glow = [&painter](QPointF centre, double diameter, double blur, const QColor& colour) {
        // The fade reaches one blur width beyond the circle. For diameter 280 and blur 50 the
        // radius is 140 + 50 = 190, and the colour stays full up to (140 - 25) / 190, about 0.61
        // of it, before falling to nothing at the edge.
        const double radius = diameter / 2 + blur;
        QRadialGradient gradient(centre, radius);
        QColor inner = colour;
        QColor edge = colour;
        // Only the opacity drops towards the edge; the hue stays that of the glow.
        edge.setAlphaF(0);
        gradient.setColorAt(0.0, inner);
        gradient.setColorAt((diameter / 2 - blur / 2) / radius, inner);
        gradient.setColorAt(1.0, edge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(centre, radius, radius);
    };
    // In a view of 440 by 560 the centre is (220, 280), which puts the first glow at (370, 100)
    // and the second at (60, 500). Both are wide enough to run past the nearest edges and are cut
    // off there.
    const QPointF centre = QRectF(rect()).center();
    glow(centre + QPointF(150, -180), 280, 50, rgb(0.45, 0.32, 0.98, 0.22));
    glow(centre + QPointF(-160, 220), 240, 46, rgb(0.15, 0.62, 0.72, 0.18));
}
