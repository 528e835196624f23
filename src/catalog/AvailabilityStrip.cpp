/*
 * Draws product variations as a row of chip buttons and reports clicks as selection requests. The
 * setters store their input and run rebuild(), which discards the old chips and makes new ones
 * from the stored state, so a chip is not updated in place. A click leaves m_selected as it is and
 * only emits selectionRequested; the highlight moves when the owner answers through
 * setSelectedId(). Chips are found again by object name, and their text and colour are also
 * published as dynamic properties.
 */
#include "catalog/AvailabilityStrip.h"

#include "catalog/CatalogLook.h"
#include "catalog/ProductMapping.h"
#include "ui/OrbelSurface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>

#include <cmath>

namespace {

// Splits accented letters into base letter and combining mark, drops the marks and lowercases the
// rest, so "Ázul" becomes "azul". The words in swatch() must be lowercase and unaccented to match.
QString folded(const QString& name)
{
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c.toLower());
    }
    return out;
}

QPixmap swatchPixmap(const QColor& color, const QColor& edge)
{
    QPixmap pixmap(12, 12);
    // A new QPixmap has undefined pixels; clearing it first keeps the corners around the circle
    // transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(edge, 0.8));
    painter.setBrush(color);
    // The half-pixel inset keeps the 0.8 wide outline inside the 12 pixels: it reaches from 0.1 to
    // 11.9.
    painter.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    return pixmap;
}

} // namespace

AvailabilityStrip::AvailabilityStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("availabilityStrip"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 2, 0, 2);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the row follow its layout as chips come and go; otherwise m_row would keep the size it
    // had while empty.
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(36);
    m_row = new QWidget(scroll);
    m_row->setAutoFillBackground(false);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    scroll->setWidget(m_row);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
}

// The first table row with a word found anywhere in the folded name wins, so the table order
// decides: "Azul / Rojo" gives blue, the earlier row. The stem "negr" covers both "Negro" and
// "Negra". Without a match the chip gets no dot.
std::optional<QColor> AvailabilityStrip::swatch(const QString& name)
{
    struct Row {
        std::initializer_list<const char*> words;
        QColor color;
    };
    // Row is an aggregate, so the arrays behind its initializer lists live as long as this static
    // table. Giving Row a constructor would end that.
    static const Row rows[] = {
        {{"blanc", "white"}, QColor(Qt::white)},
        {{"negr", "black"}, QColor(Qt::black)},
        {{"gris", "gray", "grey", "silver", "plata"}, QColor::fromRgbF(0.62f, 0.62f, 0.62f)},
        {{"azul", "blue"}, QColor::fromRgbF(0.20f, 0.42f, 0.86f)},
        {{"rojo", "red"}, QColor::fromRgbF(0.86f, 0.22f, 0.22f)},
        {{"verde", "green"}, QColor::fromRgbF(0.18f, 0.62f, 0.38f)},
        {{"oro", "gold"}, QColor::fromRgbF(0.82f, 0.65f, 0.22f)},
        {{"rosa", "pink"}, QColor::fromRgbF(0.90f, 0.42f, 0.62f)},
        {{"morado", "purple", "violeta"}, QColor::fromRgbF(0.52f, 0.32f, 0.78f)},
    };
    const QString text = folded(name);
    for (const Row& row : rows) {
        for (const char* word : row.words) {
            if (text.contains(QLatin1String(word)))
                return row.color;
        }
    }
    return std::nullopt;
}

QString AvailabilityStrip::qtyText(double qty)
{
    return ProductMapping::stockQtyText(qty);
}

// Shows a dash when stock is not tracked, otherwise the amount at the location, with 0 for a
// location the variation has no entry for. Without a location it is the total.
QString AvailabilityStrip::chipQuantity(const ProductVariantStock& variant, std::optional<qint64> locationId, bool enableStock)
{
    if (!enableStock)
        return QStringLiteral("—");
    return qtyText(locationId ? variant.qtyByLocation.value(*locationId, 0) : variant.total());
}

// Rebuilds even for equal input. The selection is kept, so the highlight returns if the new list
// still holds that id.
void AvailabilityStrip::setVariants(const QList<ProductVariantStock>& variants, std::optional<qint64> locationId,
                                    bool enableStock)
{
    m_variants = variants;
    m_locationId = locationId;
    m_enableStock = enableStock;
    rebuild();
}

void AvailabilityStrip::setSelectedId(std::optional<qint64> id)
{
    // Compares the optionals themselves, so clearing an already empty selection does nothing
    // either.
    if (m_selected == id)
        return;
    m_selected = id;
    rebuild();
}

// Null when no chip has this id. The pointer is good only until the next rebuild().
QPushButton* AvailabilityStrip::chip(qint64 id) const
{
    return m_row->findChild<QPushButton*>(QStringLiteral("chip_%1").arg(id));
}

void AvailabilityStrip::rebuild()
{
    // Later: the chip whose click asked for this rebuild is still in its signal.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        // Detaching at once matters: the old button carries the same object name as its successor,
        // and chip() could otherwise find it while it waits for deletion.
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        // takeAt() hands over the item but not its widget; the trailing stretch has no widget and
        // needs only this.
        delete item;
    }
    const bool dark = CatalogLook::isDark(this);
    for (const ProductVariantStock& variant : std::as_const(m_variants)) {
        const bool selected = m_selected == variant.id;
        const QString qty = chipQuantity(variant, m_locationId, m_enableStock);
        const double amount = m_locationId ? variant.qtyByLocation.value(*m_locationId, 0) : variant.total();
        // NaN has to be tested first: NaN <= 0 is false, so an unknown amount would otherwise get
        // the accent colour of stock at hand.
        QColor qtyColor = (!m_enableStock || std::isnan(amount)) ? palette().color(QPalette::PlaceholderText)
                                         : (amount <= 0 ? QColor(Qt::red) : OrbelSurface::accent());
        auto* button = new QPushButton(m_row);
        button->setObjectName(QStringLiteral("chip_%1").arg(variant.id));
        button->setProperty("quantityText", qty);
        button->setProperty("quantityColor", qtyColor);
        button->setCheckable(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(variant.sku.isEmpty() ? variant.name : variant.name + QStringLiteral(" · ") + variant.sku);
        auto* content = new QHBoxLayout(button);
        content->setContentsMargins(10, 6, 10, 6);
        content->setSpacing(7);
        if (const auto color = swatch(variant.name)) {
            auto* dot = new QLabel(button);
            dot->setObjectName(QStringLiteral("swatch"));
            dot->setPixmap(swatchPixmap(*color, OrbelSurface::withOpacity(CatalogLook::buttonText(dark), 0.25)));
            content->addWidget(dot);
        }
        auto* name = CatalogLook::plainLabel(variant.name, button);
        name->setObjectName(QStringLiteral("chipName"));
        auto* amountLabel = CatalogLook::plainLabel(qty, button);
        amountLabel->setObjectName(QStringLiteral("chipQty"));
        amountLabel->setStyleSheet(QStringLiteral("font-weight:700;color:%1;").arg(CatalogLook::css(qtyColor)));
        name->setStyleSheet(QStringLiteral("font-weight:600;color:%1;").arg(CatalogLook::css(CatalogLook::buttonText(dark))));
        for (QLabel* label : {name, amountLabel})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        content->addWidget(name);
        content->addWidget(amountLabel);
        // A button sizes itself from its own text and icon, which are unset here, so the labels'
        // layout has to supply the minimum.
        button->setMinimumSize(content->sizeHint());
        const QString fill = selected ? CatalogLook::css(OrbelSurface::accentSoft()) : CatalogLook::css(CatalogLook::cardFill(dark));
        const QString edge = selected ? CatalogLook::css(OrbelSurface::withOpacity(OrbelSurface::accent(), 0.55))
                                      : CatalogLook::css(CatalogLook::border(dark));
        button->setStyleSheet(QStringLiteral("QPushButton{border-radius:13px;background:%1;border:1px solid %2;}").arg(fill, edge));
        button->setProperty("selectedChip", selected);
        // Copied, because variant refers into m_variants, which setVariants() may replace before
        // the click. m_selected is read at click time: with 7 selected, clicking 7 asks for no
        // selection and clicking 9 asks for 9.
        const qint64 id = variant.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            Q_EMIT selectionRequested(m_selected == id ? std::nullopt : std::optional<qint64>(id));
        });
        m_layout->addWidget(button);
    }
    // Takes up the spare width, so the chips stay together at the leading edge.
    m_layout->addStretch(1);
}
