/*
 * Builds the price update page and keeps it in step with its controller, which holds the query,
 * the ticks, the price and the note. Typing, price changes and clicks go to the controller; its
 * changed() signal then leads to sync(), which redraws the button, note and table from the
 * controller's state. The widgets therefore never decide what is ticked. The list is first read
 * when the page is first shown.
 */
#include "ProductPriceUpdateView.h"

#include "core/DisplayFormat.h"
#include "ui/AmountSpinBox.h"

#include "catalog/CatalogLook.h"
#include "catalog/HubControls.h"
#include "catalog/ProductPriceUpdateController.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <limits>

namespace {

// Holds the variation id on the first cell of each row, from where the click handler reads it
// back.
constexpr int kVariationRole = Qt::UserRole + 1;

} // namespace

ProductPriceUpdateView::ProductPriceUpdateView(AuthSession& session, QWidget* parent)
    : QWidget(parent)
    , m_controller(new ProductPriceUpdateController(session, this))
{
    setObjectName(QStringLiteral("priceUpdatePage"));
    // A QWidget subclass doesn't paint a style sheet background without this attribute. The
    // selector below uses the object name, so the colour stays off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    const bool dark = CatalogLook::isDark(parent ? parent : this);
    setStyleSheet(QStringLiteral("#priceUpdatePage{background:%1;}").arg(CatalogLook::css(Hub::pageColor(dark))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Actualizar precio"), this);
    title->setStyleSheet(QStringLiteral("font-size:22px;font-weight:600;"));
    column->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("Cambia el precio de venta de varios productos a la vez."), this);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(subtitle);
    auto* controls = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("priceSearch"));
    m_search->setPlaceholderText(QStringLiteral("Buscar"));
    controls->addWidget(m_search, 1);
    m_price = new AmountSpinBox(this);
    m_price->setObjectName(QStringLiteral("priceNew"));
    // The default maximum of a QDoubleSpinBox is 99.99, which would cut off larger prices.
    m_price->setRange(0, std::numeric_limits<double>::max());
    m_price->setDecimals(2);
    m_price->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_price->setFixedWidth(120);
    // The special text replaces the number at the minimum, so 0 reads as "Nuevo precio".
    // canApply() wants a price above 0, so the button is disabled while this text stands.
    m_price->setSpecialValueText(QStringLiteral("Nuevo precio"));
    controls->addWidget(m_price);
    m_apply = Hub::primaryButton(QStringLiteral("Aplicar a seleccionados"), QStringLiteral("checkmark"), this);
    m_apply->setObjectName(QStringLiteral("priceApply"));
    controls->addWidget(m_apply);
    column->addLayout(controls);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("priceNote"));
    column->addWidget(m_note);

    m_model = new QStandardItemModel(this);
    m_table = new QTreeView(this);
    m_table->setObjectName(QStringLiteral("priceTable"));
    m_table->setModel(m_model);
    m_table->setRootIsDecorated(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Ticks are kept by the controller, so the view's own selection is off; clicks are still
    // reported.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setUniformRowHeights(true);
    m_table->setStyleSheet(QStringLiteral("QTreeView{background:%1;border:1px solid %2;border-radius:14px;}")
                               .arg(CatalogLook::css(Hub::panelColor(dark)), CatalogLook::css(Hub::lineColor(dark))));
    column->addWidget(m_table, 1);

    // textEdited fires for the user's typing only, not for setText(). Each keystroke searches the
    // catalogue again.
    connect(m_search, &QLineEdit::textEdited, m_controller, &ProductPriceUpdateController::setQuery);
    connect(m_price, &QDoubleSpinBox::valueChanged, m_controller, &ProductPriceUpdateController::setNewPrice);
    // The task isn't awaited: the coroutine starts at once and reports through changed().
    connect(m_apply, &QPushButton::clicked, m_controller, [this] { m_controller->apply(); });
    // A click on any column counts, so the id is taken from column 0 of that row. toggle() leads
    // to sync(), which clears the model, so the index must not be used after it.
    connect(m_table, &QTreeView::clicked, m_controller, [this](const QModelIndex& index) {
        m_controller->toggle(index.siblingAtColumn(0).data(kVariationRole).toLongLong());
    });
    connect(m_controller, &ProductPriceUpdateController::changed, this, &ProductPriceUpdateView::sync);
    // Sets the headers, the button and the hidden note before any list has been read.
    sync();
}

void ProductPriceUpdateView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows keep the list, query and ticks as they were.
    if (!m_opened) {
        m_opened = true;
        m_controller->reload();
    }
}

void ProductPriceUpdateView::sync()
{
    const ProductPriceUpdateController& c = *m_controller;
    m_apply->setEnabled(c.canApply());
    m_note->setVisible(c.note().has_value());
    m_note->setText(c.note().value_or(QString()));
    // clear() removes the headers and columns along with the rows, so the labels are set again
    // here and the column sizes at the end, on each pass.
    m_model->clear();
    m_model->setHorizontalHeaderLabels({QString(), QStringLiteral("Nombre"), QStringLiteral("SKU"), QStringLiteral("Precio")});
    const QColor accent = OrbelSurface::accent();
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    for (const CatalogItem& item : c.items()) {
        const bool ticked = c.selected().contains(item.variationId);
        auto* mark = new QStandardItem(QIcon(Icons::tinted(ticked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                                           16, ticked ? accent : secondary)),
                                       QString());
        mark->setData(item.variationId, kVariationRole);
        // The mark cell has only an icon, so its state is also stored for accessibility.
        mark->setData(ticked ? Qt::Checked : Qt::Unchecked, Qt::AccessibleDescriptionRole);
        auto* name = new QStandardItem(item.name);
        auto* sku = new QStandardItem(item.sku);
        sku->setForeground(secondary);
        auto* price = new QStandardItem(DisplayFormat::money(item.price));
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        price->setFont(bold);
        // The cells follow the order of the header labels. appendRow() gives them to the model,
        // which deletes them at the next clear().
        QList<QStandardItem*> row{mark, name, sku, price};
        // With selection turned off, the tint must be set on each cell for the whole row to look
        // ticked.
        if (ticked) {
            for (QStandardItem* cell : row)
                cell->setBackground(OrbelSurface::withOpacity(accent, 0.16));
        }
        m_model->appendRow(row);
    }
    m_table->setColumnWidth(0, 32);
    // Section 1 must exist before its mode is set, so this stays after the labels, which create
    // the columns even for an empty list.
    m_table->header()->setSectionResizeMode(1, QHeaderView::Stretch);
}
