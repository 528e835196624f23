/*
 * Gives the repair wizard its colours and builds its small widgets. The colour functions take the
 * scheme as a bool and keep no state, so a widget that stored a colour needs a new one when the
 * scheme changes. OutlinedCard instead reads the scheme at each paint. Inspection values pass
 * through one mapping to a mark, and tint, fill and ink follow from it. The builder functions
 * leave dynamic properties on labels, which applyPalette() uses to colour them later, so the
 * property names are a contract with it.
 */
#include "repair/RepairWizardLook.h"

#include "ui/Icons.h"
#include "ui/InspectionColours.h"
#include "ui/OrbelSurface.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace RepairWizardLook {

namespace {

// Components and alpha run from 0 to 1; the casts are there because Qt's fromRgbF() takes floats.
QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

} // namespace

QColor cardBorder(bool dark)
{
    return OrbelSurface::sectionCardBorder(dark);
}

QColor cardFill(bool dark)
{
    return dark ? rgb(0.07, 0.09, 0.13) : rgb(0.99, 0.99, 1.0);
}

QColor sectionTitleColour(bool dark)
{
    // lighter(175) multiplies the HSV value by 1.75, which lifts the accent off the dark card
    // while it stays recognisable.
    return dark ? OrbelSurface::accent().lighter(175) : OrbelSurface::accent();
}

QColor bannerIconColour(bool dark)
{
    // Orange; deeper on the light wash so the mark stands out.
    return dark ? QColor(255, 149, 0) : rgb(0.75, 0.40, 0.0);
}

QColor background(bool dark)
{
    return OrbelSurface::pageBackground(dark);
}

namespace {

// "yes", "no", anything else: the wizard's values of a check.
InspectionColours::Mark inspectionMark(const QString& value)
{
    // The comparison is exact and case-sensitive: "Yes", an empty string or a null one all end as
    // notApplicable.
    if (value == QLatin1String("yes"))
        return InspectionColours::Mark::good;
    if (value == QLatin1String("no"))
        return InspectionColours::Mark::damaged;
    return InspectionColours::Mark::notApplicable;
}

} // namespace

QColor inspectionTint(const QString& value, bool dark)
{
    return InspectionColours::tint(inspectionMark(value), dark);
}

QColor inspectionFill(const QString& value, bool dark)
{
    return InspectionColours::fill(inspectionMark(value), dark);
}

QColor inspectionInk(const QString& value, bool dark)
{
    return InspectionColours::ink(inspectionMark(value), dark);
}

QAbstractButton* inspectionChoice(const QString& icon, const QString& title, const QString& value, bool selected,
                                  bool dark, QWidget* parent)
{
    // The false asks for the row layout, symbol beside title, 30 high.
    auto* chip = new ChipButton(title, icon, false, parent);
    // A click changes nothing on the chip itself. The selection is fixed by the colours chosen
    // here, so after a change the caller has to build the chip again or call setColours(); setting
    // the "selected" property alone repaints nothing in new colours.
    chip->setCheckable(false);
    chip->setProperty("selected", selected);
    chip->setProperty("value", value);
    const QColor tint = inspectionTint(value, dark);
    // A selected chip gets the solid fill with white ink. An unselected one gets a thin wash of
    // its tint: in the dark scheme 16% for the fill and 40% for the outline, in the light one 10%
    // and 28%.
    if (selected)
        chip->setColours(inspectionFill(value, dark), rgb(1, 1, 1, 0.18), Qt::white);
    else
        chip->setColours(OrbelSurface::withOpacity(tint, dark ? 0.16 : 0.10),
                         OrbelSurface::withOpacity(tint, dark ? 0.40 : 0.28), inspectionInk(value, dark));
    return chip;
}

OutlinedCard::OutlinedCard(QWidget* parent)
    : QFrame(parent)
{
}

void OutlinedCard::setBorder(const QColor& color)
{
    // An invalid colour is allowed and brings back the scheme's own border, as paintEvent() tests
    // for it.
    m_border = color;
    update();
}

void OutlinedCard::paintEvent(QPaintEvent*)
{
    const bool dark = OrbelSurface::isDark(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The pen is centred on the path, so half a pixel is taken off each side: on a card 100 wide
    // the path runs from 0.5 to 99.5 and the 1-wide line fills the outermost pixels instead of
    // being cut in half.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, cardFill(dark));
    p.setPen(QPen(m_border.isValid() ? m_border : cardBorder(dark), 1));
    p.drawPath(shape);
}

ChipButton::ChipButton(const QString& title, const QString& icon, bool vertical, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_vertical(vertical)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // Chips in one row share its width; the height stays at what sizeHint() says.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = font();
    // Set in pixels, not points, so that the text keeps its proportion to the fixed heights in
    // sizeHint().
    f.setPixelSize(vertical ? 12 : 11);
    f.setWeight(QFont::DemiBold);
    setFont(f);
}

void ChipButton::setColours(const QColor& fill, const QColor& border, const QColor& ink)
{
    // The constructor sets no colours, so call this before the chip is first shown.
    m_fill = fill;
    m_border = border;
    m_ink = ink;
    // The text colour lives in the palette too, for whoever reads it.
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, ink);
    setPalette(pal);
    update();
}

QSize ChipButton::sizeHint() const
{
    // The 40 covers the symbol, the gap and the sides. In a row, text 60 wide gives a hint of 100:
    // 60 + 12 + 5 is 77, which leaves 11.5 on either side.
    const int w = fontMetrics().horizontalAdvance(text()) + 40;
    return m_vertical ? QSize(w, 58) : QSize(w, 30);
}

void ChipButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_vertical ? 11 : 8, m_vertical ? 11 : 8);
    p.fillPath(shape, m_fill);
    p.setPen(QPen(m_border, 1));
    p.drawPath(shape);
    const QPixmap glyph = Icons::tinted(m_icon, m_vertical ? 18 : 12, m_ink, devicePixelRatioF());
    p.setPen(m_ink);
    // A pixmap's size is in device pixels while the painter works in logical ones: at a ratio of
    // 2, a symbol of 24 pixels counts as 12 here.
    const QSizeF g = QSizeF(glyph.size()) / glyph.devicePixelRatio();
    if (m_vertical) {
        // Symbol, gap of 5 and one text line are centred as a block: at 58 high, with a symbol of
        // 18 and a line of 15, the block starts at 10.
        const qreal top = (height() - g.height() - 5 - fontMetrics().height()) / 2;
        p.drawPixmap(QPointF((width() - g.width()) / 2, top), glyph);
        p.drawText(QRectF(0, top + g.height() + 5, width(), fontMetrics().height()), Qt::AlignCenter, text());
    } else {
        const qreal textWidth = fontMetrics().horizontalAdvance(text());
        // With a title too long for the chip the difference goes negative; the floor of 4 keeps
        // the symbol inside the outline and lets the text be cut at its end.
        const qreal left = std::max<qreal>(4, (width() - g.width() - 5 - textWidth) / 2);
        // Right to left the symbol follows the text, the pair kept centred.
        if (layoutDirection() == Qt::RightToLeft) {
            const qreal textRight = width() - left - g.width() - 5;
            // AlignAbsolute stops Qt from swapping left and right in this layout direction, which
            // is already worked out by hand. With a width of 100, text 60 and a symbol of 12, the
            // text runs from 11.5 to 71.5 and the symbol from 76.5 to 88.5.
            p.drawText(QRectF(0, 0, textRight, height()), Qt::AlignVCenter | Qt::AlignRight | Qt::AlignAbsolute, text());
            p.drawPixmap(QPointF(textRight + 5, (height() - g.height()) / 2), glyph);
        } else {
            p.drawPixmap(QPointF(left, (height() - g.height()) / 2), glyph);
            p.drawText(QRectF(left + g.width() + 5, 0, width() - left - g.width() - 5, height()),
                       Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute, text());
        }
    }
}

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
    // Coloured with the scheme by applyPalette().
    label->setProperty("orbelCaption", true);
    return label;
}

QWidget* labelledField(const QString& label, QWidget* control, QWidget* parent)
{
    auto* box = new QWidget(parent);
    // A popover under the control scrolls the page no further than this
    // box's top, so the caption stays in sight.
    box->setProperty("orbelLabelledField", true);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(captionLabel(label, box));
    // From here the box owns the control and deletes it with itself, whatever parent it was made
    // with.
    control->setParent(box);
    column->addWidget(control);
    return box;
}

// Takes over the content layout, which must not belong to another widget or layout yet. Once it is
// in the card's column, its widgets become children of the card.
QWidget* sectionCard(const QString& title, const QString& icon, QLayout* content, QWidget* parent, const char* name)
{
    auto* card = new OutlinedCard(parent);
    card->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* glyph = new QLabel(card);
    // The label starts empty; its fixed size holds the place, so the title does not move when the
    // symbol arrives.
    glyph->setFixedSize(16, 16);
    glyph->setProperty("orbelSectionIcon", icon); // tinted by applyPalette()
    auto* text = new QLabel(title, card);
    QFont f = text->font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    text->setFont(f);
    text->setProperty("orbelSectionTitle", true);
    head->addWidget(glyph);
    head->addWidget(text, 1);
    column->addLayout(head);
    auto* line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain line is drawn in its foreground role, so the divider follows the palette without a
    // colour of its own.
    line->setForegroundRole(QPalette::Mid);
    column->addWidget(line);
    column->addLayout(content);
    return card;
}

QGridLayout* fieldGrid(int columns)
{
    auto* layout = new QGridLayout;
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(12);
    // Equal stretch keeps the columns sharing the spare width evenly. The layout is returned
    // without a parent: the caller owns it until it is placed.
    for (int c = 0; c < columns; ++c)
        layout->setColumnStretch(c, 1);
    return layout;
}

} // namespace RepairWizardLook
