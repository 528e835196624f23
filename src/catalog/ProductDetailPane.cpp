/*
 * Builds the product pane anew from the controller's state whenever that state changes. The
 * controller's signals lead to rebuild(), which swaps the old page for either a hint to pick a
 * product or a scrolling page of header card, stock, facts and description. Nothing is updated in
 * place: the page is made from copies of the selected row and its detail, and its buttons and
 * strip only call the controller. What must outlast a rebuild, such as the variation in focus,
 * therefore lives in the controller and not in the page.
 */
#include "catalog/ProductDetailPane.h"

#include "core/DisplayFormat.h"

#include "catalog/AvailabilityStrip.h"
#include "catalog/CatalogLook.h"
#include "catalog/ProductMapping.h"
#include "catalog/ProductsController.h"
#include "ui/ScreenText.h"
#include "ui/WrapLayout.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/RemoteImage.h"
#include "ui/L10n.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace CatalogLook;

namespace {

QString money(double value)
{
    return DisplayFormat::money(value);
}

// Two spaces in a row make an empty word, which is kept so that the spacing survives the join:
// "GIFT  card" becomes "Gift  Card".
QString capitalisedWords(const QString& text)
{
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

// The product kinds the program knows, in the chosen language; another kind
// reads as the server names it.
QString typeName(const QString& type)
{
    static const QStringList known{QStringLiteral("single"), QStringLiteral("variable"), QStringLiteral("combo"),
                                   QStringLiteral("modifier")};
    // Only the lookup uses the trimmed, lower-case key, so " Single" finds pe.single; an unknown
    // kind is capitalised from the text as it came.
    const QString key = type.trimmed().toLower();
    return known.contains(key) ? L10n::t(QStringLiteral("pe.") + key) : capitalisedWords(type);
}

} // namespace

// The last call fills the pane at once, so m_content is set before the first signal arrives. A
// change that fires several of these signals rebuilds the page once for each.
ProductDetailPane::ProductDetailPane(ProductsController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("productDetail"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(&controller, &ProductsController::detailChanged, this, &ProductDetailPane::rebuild);
    connect(&controller, &ProductsController::selectedChanged, this, &ProductDetailPane::rebuild);
    connect(&controller, &ProductsController::focusChanged, this, &ProductDetailPane::rebuild);
    connect(&controller, &ProductsController::referencesChanged, this, &ProductDetailPane::rebuild);
    rebuild();
}

// The history button exists only in a page built while the flag is set, hence the rebuild.
void ProductDetailPane::setHistoryAvailable(bool available)
{
    m_historyAvailable = available;
    rebuild();
}

void ProductDetailPane::rebuild()
{
    // Null only on the call from the constructor, when there is no page to replace yet.
    if (m_content) {
        // Out of the tree at once, deleted once its signals have returned.
        m_content->hide();
        // Losing its parent also takes the old page out of m_layout, so the two pages never share
        // the pane while the deletion is pending.
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    // Both the row and its detail must be there, since buildProduct() dereferences them without a
    // check. A selection whose detail has not arrived shows the empty page.
    m_content = (m_controller.selected() && m_controller.detail()) ? buildProduct() : buildEmpty();
    m_layout->addWidget(m_content);
    // A widget created under a parent already on screen stays hidden until it is shown.
    m_content->show();
}

QWidget* ProductDetailPane::buildEmpty()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("detailEmpty"));
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch(1);
    auto* icon = new QLabel(page);
    // The tint is fixed when the pixmap is made; a palette change reaches the icon only with the
    // next rebuild().
    icon->setPixmap(Icons::tinted(QStringLiteral("cube.transparent"), 36, palette().color(QPalette::PlaceholderText)));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* title = plainLabel(L10n::t(QStringLiteral("prd.pick")), page);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* hint = plainLabel(L10n::t(QStringLiteral("prd.pickHint")), page);
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    column->addStretch(1);
    return page;
}

QWidget* ProductDetailPane::buildProduct()
{
    // Read once for the whole page: the card and tile colours below are baked into style sheets
    // and follow a change of theme only when the page is built again.
    const bool dark = CatalogLook::isDark(this);
    const CatalogItem row = *m_controller.selected();
    const ProductDraft d = *m_controller.detail();

    auto* scroll = new QScrollArea(this);
    // The body follows the width of the pane, which lets the wrapping labels and layouts reflow
    // instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("detailBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    // Header card.
    auto* card = new QWidget(body);
    card->setObjectName(QStringLiteral("detailHeader"));
    // A plain QWidget needs this attribute to paint a style sheet background. The selector in the
    // sheet names the card alone, so the labels and buttons inside don't inherit its border.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#detailHeader{background:%1;border:1px solid %2;border-radius:16px;}")
                            .arg(css(cardFill(dark)), css(border(dark))));
    auto* head = new QVBoxLayout(card);
    head->setContentsMargins(16, 16, 16, 16);
    head->setSpacing(12);
    auto* picture = new RemoteImage(168, card);
    picture->setObjectName(QStringLiteral("detailPicture"));
    // The detail's picture wins; the list row's stands in while the detail has none.
    picture->setUrlString(m_controller.detailImage() ? m_controller.detailImage() : row.imageURL);
    head->addWidget(picture, 0, Qt::AlignHCenter);
    auto* name = plainLabel(QString(), card);
    // The label shows the short name, while the third argument hands ScreenText the whole one
    // where the server gave it.
    const QString shownName = d.name.isEmpty() ? row.name : d.name;
    ScreenText::show(name, shownName, d.wholeName.isEmpty() ? shownName : d.wholeName);
    name->setObjectName(QStringLiteral("detailName"));
    name->setWordWrap(true);
    name->setAlignment(Qt::AlignCenter);
    QFont nameFont = name->font();
    nameFont.setPixelSize(18);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    head->addWidget(name);
    // What the customer pays, as the list and the counter show it; the
    // editor's price before tax is a figure for the back office.
    const double customerPrice = row.price != 0 ? row.price : (d.sellPriceIncTax != 0 ? d.sellPriceIncTax : d.sellPrice);
    auto* price = plainLabel(money(customerPrice), card);
    price->setObjectName(QStringLiteral("detailPrice"));
    QFont priceFont = price->font();
    priceFont.setPixelSize(26);
    priceFont.setWeight(QFont::Bold);
    price->setFont(priceFont);
    price->setStyleSheet(QStringLiteral("color:%1;").arg(css(OrbelSurface::accent())));
    price->setAlignment(Qt::AlignCenter);
    head->addWidget(price);

    // The pills and the buttons take a second line in a narrow pane rather
    // than push the card past its edge.
    auto* pills = new WrapLayout(6);
    // Shared by the pill here and the SKU line of the facts, so the two can't disagree.
    const QString sku = d.sku.isEmpty() ? row.productCode() : d.sku;
    if (!sku.isEmpty())
        pills->addWidget(pill(sku, QStringLiteral("barcode"), card));
    if (!m_controller.detailType().isEmpty())
        pills->addWidget(pill(typeName(m_controller.detailType()), QStringLiteral("tag"), card));
    // No pill appears when the brand id has no label in the controller's list; the list may arrive
    // later, and referencesChanged then rebuilds the page.
    if (const auto brand = ProductMapping::labeled(d.brandId, m_controller.brands()))
        pills->addWidget(pill(*brand, QStringLiteral("seal"), card));
    head->addLayout(pills);

    auto* actions = new WrapLayout(8);
    if (m_controller.canUpdateProduct()) {
        auto* edit = compact(L10n::t(QStringLiteral("pd.edit")), QStringLiteral("pencil"), true, card);
        edit->setObjectName(QStringLiteral("detailEdit"));
        connect(edit, &QPushButton::clicked, &m_controller, [this] { m_controller.openEdit(); });
        actions->addWidget(edit);
    }
    if (m_historyAvailable) {
        auto* history = compact(L10n::t(QStringLiteral("pd.history")), QStringLiteral("clock.arrow.circlepath"), false, card);
        history->setObjectName(QStringLiteral("detailHistory"));
        connect(history, &QPushButton::clicked, &m_controller, [this] { m_controller.setShowHistory(true); });
        actions->addWidget(history);
    }
    if (m_controller.canDelete()) {
        auto* remove = compact(L10n::t(QStringLiteral("pd.delete")), QStringLiteral("trash"), false, card);
        remove->setObjectName(QStringLiteral("detailDelete"));
        connect(remove, &QPushButton::clicked, &m_controller, &ProductsController::requestDelete);
        actions->addWidget(remove);
    }
    // The page can be up while its detail is still loading, so the busy bar sits beside the
    // actions rather than replacing the content.
    if (m_controller.detailLoading()) {
        auto* spinner = new QProgressBar(card);
        spinner->setObjectName(QStringLiteral("detailSpinner"));
        // An empty range makes the bar run as a busy indicator with no percentage.
        spinner->setRange(0, 0);
        spinner->setFixedSize(40, 8);
        spinner->setTextVisible(false);
        actions->addWidget(spinner);
    }
    head->addLayout(actions);
    column->addWidget(card);

    // Stock per location.
    if (!d.locationStocks.isEmpty()) {
        const bool several = d.variantStocks.size() >= 2;
        auto* stock = section(L10n::t(QStringLiteral("pd.stockTitle")),
                              several ? L10n::t(QStringLiteral("pd.stockPickVariant"))
                                      : L10n::t(QStringLiteral("pd.stockEachBranch")),
                              body, QStringLiteral("stockSection"));
        // The cast is unchecked: section() has to return a widget laid out by a QVBoxLayout. The
        // facts and the description rely on the same.
        auto* content = static_cast<QVBoxLayout*>(stock->layout());
        if (several) {
            auto* strip = new AvailabilityStrip(stock);
            strip->setObjectName(QStringLiteral("detailStrip"));
            strip->setVariants(d.variantStocks, std::nullopt, d.enableStock);
            // The strip is new on each rebuild, so its selection is restored from the controller,
            // where the line below also sends the user's next choice.
            strip->setSelectedId(m_controller.stockFocusId());
            connect(strip, &AvailabilityStrip::selectionRequested, &m_controller, &ProductsController::setStockFocusId);
            content->addWidget(strip);
        }
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        // These are the branches for the controller's current focus, so the tiles and the total
        // below describe that focus and not necessarily the whole product.
        const QList<LocationStock> branches = m_controller.focusedBranchStocks(d);
        double total = 0;
        for (qsizetype i = 0; i < branches.size(); ++i) {
            const LocationStock& b = branches.at(i);
            total += b.qty;
            auto* tile = new QWidget(stock);
            // The location id keeps the name unique among the tiles, and the style sheet below
            // selects by it; the two must change together.
            tile->setObjectName(QStringLiteral("branch_%1").arg(b.id));
            tile->setAttribute(Qt::WA_StyledBackground);
            tile->setStyleSheet(QStringLiteral("#branch_%1{background:%2;border-radius:10px;}").arg(b.id).arg(css(insetFill(dark))));
            auto* t = new QVBoxLayout(tile);
            t->setContentsMargins(10, 10, 10, 10);
            t->setSpacing(4);
            auto* branchName = plainLabel(b.name, tile);
            branchName->setForegroundRole(QPalette::PlaceholderText);
            branchName->setWordWrap(true);
            t->addWidget(branchName);
            // Without stock tracking a quantity means nothing, so the tile shows a dash, never
            // turns red, and the total is left out.
            auto* qty = plainLabel(d.enableStock ? ProductMapping::stockQtyText(b.qty) : QStringLiteral("—"), tile);
            qty->setObjectName(QStringLiteral("branchQty"));
            QFont qf = qty->font();
            qf.setPixelSize(16);
            qf.setWeight(QFont::Bold);
            qty->setFont(qf);
            if (d.enableStock && b.qty <= 0)
                qty->setStyleSheet(QStringLiteral("color:red;"));
            t->addWidget(qty);
            // Two tiles to a row: the fourth one, i = 3, lands in row 1, column 1.
            grid->addWidget(tile, int(i / 2), int(i % 2));
        }
        content->addLayout(grid);
        // With a single branch the total would only repeat its tile.
        if (branches.size() > 1 && d.enableStock) {
            auto* totalRow = plainLabel(L10n::t(QStringLiteral("pd.stockTotal")).arg(ProductMapping::stockQtyText(total)), stock);
            totalRow->setObjectName(QStringLiteral("stockTotal"));
            content->addWidget(totalRow);
        }
        column->addWidget(stock);
    }

    // Facts.
    auto* facts = section(L10n::t(QStringLiteral("pd.facts")), L10n::t(QStringLiteral("pd.factsHint")), body, QStringLiteral("factsSection"));
    auto* factGrid = new QGridLayout;
    factGrid->setColumnMinimumWidth(0, 118);
    // Column 2 stays empty and takes the spare width, which keeps the values close to their
    // labels.
    factGrid->setColumnStretch(2, 1);
    factGrid->setVerticalSpacing(6);
    // A label that isn't found becomes an empty text, and the loop below leaves empty facts out.
    const auto labeledText = [](const std::optional<QString>& value) { return value.value_or(QString()); };
    const QList<std::pair<QString, QString>> rows = {
        {QStringLiteral("SKU"), sku},
        {L10n::t(QStringLiteral("pe.barcode")), d.barcodeType},
        {L10n::t(QStringLiteral("pd.unit")), labeledText(ProductMapping::labeled(d.unitId, m_controller.units()))},
        {L10n::t(QStringLiteral("pe.brand")), labeledText(ProductMapping::labeled(d.brandId, m_controller.brands()))},
        {L10n::t(QStringLiteral("pe.category")), labeledText(ProductMapping::labeled(d.categoryId, m_controller.categories()))},
        {L10n::t(QStringLiteral("pe.subCategory")), labeledText(ProductMapping::labeled(d.subCategoryId, m_controller.categories()))},
        {L10n::t(QStringLiteral("pe.warranty")), labeledText(ProductMapping::labeled(d.warrantyId, m_controller.warranties()))},
        {L10n::t(QStringLiteral("pd.serial")), d.enableSrNo ? L10n::t(QStringLiteral("pd.serialOn")) : QString()},
        {L10n::t(QStringLiteral("pd.alert")), d.alertQty},
        {L10n::t(QStringLiteral("pd.purchase")), d.purchasePrice > 0 ? money(d.purchasePrice) : QString()},
        // The facts keep the back office's figure before tax.
        {L10n::t(QStringLiteral("pd.sale")), money(d.sellPrice != 0 ? d.sellPrice : row.price)},
        {L10n::t(QStringLiteral("pe.tax")), labeledText(ProductMapping::labeled(d.taxId, m_controller.taxes()))},
    };
    // Counts the facts shown, not those listed, so a skipped one leaves no gap in the grid: if the
    // serial line is empty, the alert takes its place.
    int line = 0;
    for (const auto& [label, value] : rows) {
        const QString shown = value.trimmed();
        // A value that is just a dash counts as empty as well.
        if (shown.isEmpty() || shown == QStringLiteral("—"))
            continue;
        auto* key = plainLabel(label, facts);
        key->setForegroundRole(QPalette::PlaceholderText);
        auto* val = plainLabel(shown, facts);
        // Built from the translated label, so apart from the SKU line the object name varies with
        // the language.
        val->setObjectName(QStringLiteral("fact_") + label);
        val->setWordWrap(true);
        factGrid->addWidget(key, line, 0, Qt::AlignTop);
        factGrid->addWidget(val, line, 1, Qt::AlignTop);
        ++line;
    }
    static_cast<QVBoxLayout*>(facts->layout())->addLayout(factGrid);
    column->addWidget(facts);

    if (!d.description.isEmpty()) {
        auto* description = section(L10n::t(QStringLiteral("pe.description")), QString(), body, QStringLiteral("descriptionSection"));
        // Read as far as a screen shows it; the editor holds the whole text.
        auto* text = plainLabel(QString(), description);
        // Cutting the HTML before the conversion bounds the work for a very long description. The
        // cut is eight times the shown length because tags and entities take up characters that
        // don't reach the screen.
        const QString start = ProductMapping::htmlToPlain(d.description.left(8 * ScreenText::kMostShown));
        // The short branch already holds the full text. In the long one the lambda keeps its own
        // copy of the description, since d is gone by the time the user copies, and the costly
        // conversion waits until then.
        if (d.description.size() > 8 * ScreenText::kMostShown) {
            // The whole description is read into text only to be copied.
            ScreenText::show(text, ScreenText::cut(start),
                             [whole = d.description] { return ProductMapping::htmlToPlain(whole); });
        } else {
            ScreenText::show(text, start);
        }
        text->setObjectName(QStringLiteral("descriptionText"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        static_cast<QVBoxLayout*>(description->layout())->addWidget(text);
        column->addWidget(description);
    }
    // Keeps the sections at the top when they are shorter than the pane.
    column->addStretch(1);
    // Done last, because QScrollArea expects the widget to have its layout already; from here on
    // the scroll area owns the body.
    scroll->setWidget(body);
    return scroll;
}
