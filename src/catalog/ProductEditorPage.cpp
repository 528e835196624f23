/*
 * Shows and edits the one product draft that the controller holds. Input handlers pass a small
 * change to edit(), which gives the controller a changed copy of the draft, and the controller's
 * signals run sync(). sync() refreshes the title, buttons, banner and prices in place. When
 * structureKey() no longer matches the key of the cards on screen, it queues rebuildDynamic(),
 * which builds four of the cards anew and swaps them in. The build functions read the draft once,
 * so a value drawn there and changed elsewhere shows up only through a rebuild, during which
 * m_syncing blocks writes.
 */
#include "catalog/ProductEditorPage.h"
#include "catalog/ProductEditorPage_p.h"
#include "ui/InputGuard.h"
#include "ui/L10n.h"
#include "ui/ChildConnections.h"

#include "catalog/CatalogLook.h"
#include "catalog/ProductDraft.h"
#include "catalog/OrbelRichTextEditor.h"
#include "catalog/ProductsController.h"
#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/OrbelLineEdit.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"
#include "ui/RemoteImage.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using namespace CatalogLook;
using PriceCalculator::Field;
using ProductEditorParts::pictureFromBase64;
using ProductEditorParts::row;

namespace {

// One chooser for the whole process, shared by all editor pages. It stays empty until
// setFileChooser() fills it, and pickImage() opens the file dialog as long as it is empty.
ProductEditorPage::FileChooser& fileChooser()
{
    static ProductEditorPage::FileChooser chooser;
    return chooser;
}

// The body of the HTML a QTextEdit writes, without its document wrapper.
QString htmlBody(const QString& html)
{
    // Dots have to match line breaks too, because the body runs over several lines. The match is
    // greedy and so ends at the last closing body tag.
    static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = body.match(html);
    // Text without a body element comes back whole, only trimmed, so a bare fragment passes
    // through unharmed.
    return (match.hasMatch() ? match.captured(1) : html).trimmed();
}

// The first string of each pair is the value stored in the draft and is kept as it is. The second
// is a text key that goes through L10n::t, so the two must not be swapped: "single" is stored
// while the text for "pe.single" is shown.
OrbelSelectChoices choices(std::initializer_list<std::pair<const char*, const char*>> list)
{
    OrbelSelectChoices out;
    for (const auto& [value, title] : list)
        out.append(OrbelSelectChoice{QString::fromUtf8(value), L10n::t(QString::fromLatin1(title)), std::nullopt});
    return out;
}

} // namespace

namespace ProductEditorParts {

// Returns a null image for a missing or empty string, for broken base64 and for bytes that are no
// readable picture, so callers need only test isNull().
QImage pictureFromBase64(const std::optional<QString>& base64)
{
    if (!base64 || base64->isEmpty())
        return {};
    // With the abort flag a single bad character yields an empty array instead of a partly decoded
    // one, which the check below turns into a null image.
    const QByteArray bytes = QByteArray::fromBase64(base64->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QImage image;
    if (!bytes.isEmpty())
        image.loadFromData(bytes);
    return image;
}

// Lays the fields side by side in equal widths, since each gets stretch 1. They are aligned to the
// top, so a tall field does not pull its neighbours out of line. The fields become children of the
// new box, whatever parent they were made with.
QWidget* row(QWidget* parent, const QList<QWidget*>& fields)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* w : fields) {
        w->setParent(box);
        layout->addWidget(w, 1, Qt::AlignTop);
    }
    return box;
}

} // namespace ProductEditorParts

// Applies to pages that already exist as well, since pickImage() looks the chooser up at each
// call. Passing an empty chooser brings the file dialog back.
void ProductEditorPage::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

// The order matters here. The header, banner and form come first because sync() writes to their
// widgets. The structure key is taken once the form stands, so the first sync() finds nothing to
// rebuild, and m_rebuild must exist before sync() can post a request to it. The signals are
// connected after all of that.
ProductEditorPage::ProductEditorPage(ProductsController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("productEditor"));
    InputGuard::markHoldsInput(this);
    // A QWidget subclass paints a style sheet background only with this attribute set. The rule is
    // bound to the object name so that it does not spill over to the controls inside.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#productEditor{background:%1;}").arg(css(pageBackground(CatalogLook::isDark(parent)))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    m_banner = plainLabel(QString(), this);
    m_banner->setObjectName(QStringLiteral("editorBanner"));
    m_banner->setWordWrap(true);
    m_banner->setStyleSheet(QStringLiteral("QLabel{color:red;background:rgba(255,0,0,0.1);padding:8px 16px;}"));
    column->addWidget(m_banner);
    // A hairline in the cards' outline colour, as the other editors divide
    // their header from the form (the stock frame line drew near black).
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("editorDivider"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("#editorDivider{background:%1;}").arg(css(border(CatalogLook::isDark(parent)))));
    column->addWidget(line);
    column->addWidget(buildForm(), 1);
    m_structure = structureKey();
    m_rebuild = new DeferredRebuild(this, [this] { rebuildDynamic(); }, InputGuard::popupOpenFrom);
    connect(&controller, &ProductsController::editorChanged, this, &ProductEditorPage::sync);
    connect(&controller, &ProductsController::referencesChanged, this, &ProductEditorPage::sync);
    connect(&controller, &ProductsController::bannerChanged, this, &ProductEditorPage::sync);
    sync();
}

// Must run here, while the page's members still exist. The child widgets are deleted later, in the
// QWidget destructor, and a signal sent from there would reach lambdas that use members already
// gone.
ProductEditorPage::~ProductEditorPage()
{
    orbel::ui::dropChildConnections(this);
}

// Asks for the variation templates each time the page is shown with an empty list. Their number is
// part of structureKey(), so once they have arrived the next sync() queues a rebuild that can draw
// them.
void ProductEditorPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_controller.variationTemplates().isEmpty())
        m_controller.loadVariationTemplates();
}

// Gets only the keys that the focused child left unhandled. Return is accepted even while the save
// button is disabled, so it never travels on to a parent widget.
void ProductEditorPage::keyPressEvent(QKeyEvent* event)
{
    // Return saves, except inside the description (which keeps its lines).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !qobject_cast<QTextEdit*>(focusWidget())) {
        // Going through the button keeps one path for saving: the key obeys the enabled state that
        // sync() sets from canSaveFromHeader().
        if (m_save->isEnabled())
            m_save->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget* ProductEditorPage::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("editorHeader"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = plainLabel(QString(), header);
    m_title->setObjectName(QStringLiteral("editorTitle"));
    QFont font = m_title->font();
    font.setPixelSize(22);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    titles->addWidget(m_title);
    auto* sub = plainLabel(L10n::t(QStringLiteral("pe.subtitle")), header);
    sub->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(sub);
    layout->addLayout(titles);
    layout->addStretch(1);
    auto* cancel = CatalogLook::compact(L10n::t(QStringLiteral("common.cancel")), QStringLiteral("xmark"), false, header);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, &m_controller, &ProductsController::cancelEditor);
    layout->addWidget(cancel);
    m_save = CatalogLook::compact(L10n::t(QStringLiteral("common.save")), QStringLiteral("checkmark.circle.fill"), true, header);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    // Plain save. The continuation buttons made in buildContinue() call the same save() with
    // another action.
    connect(m_save, &QPushButton::clicked, &m_controller, [this] { m_controller.save(ProductSaveAction::saveOnly); });
    layout->addWidget(m_save);
    return header;
}

// Stacks the cards in m_formColumn inside a scroll area. Basics, stock, prices and continue are
// kept in members, as rebuildDynamic() replaces those four in place. The extras card is not kept,
// so it is built once and stays for the life of the page.
QWidget* ProductEditorPage::buildForm()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("editorScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    holder->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(20, 20, 20, 20);
    auto* form = new QWidget(holder);
    form->setObjectName(QStringLiteral("editorForm"));
    form->setMaximumWidth(1180);
    m_formColumn = new QVBoxLayout(form);
    m_formColumn->setContentsMargins(0, 0, 0, 0);
    m_formColumn->setSpacing(16);
    m_basics = buildBasics(form);
    m_stock = buildStock(form);
    m_prices = buildPrices(form);
    m_formColumn->addWidget(m_basics);
    m_formColumn->addWidget(m_stock);
    m_formColumn->addWidget(m_prices);
    m_formColumn->addWidget(buildExtras(form));
    m_continue = buildContinue(form);
    m_formColumn->addWidget(m_continue);
    m_formColumn->addStretch(1);
    centre->addStretch(0);
    centre->addWidget(form, 1);
    centre->addStretch(0);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    // Only the holder: a rule without a selector reaches every control in the
    // form, and buttons and check boxes on a clear background draw as black
    // blocks and lose their boxes.
    holder->setObjectName(QStringLiteral("editorHolder"));
    holder->setStyleSheet(QStringLiteral("#editorHolder{background:transparent;}"));
    return scroll;
}

// The way for a control to write to the draft. The change is applied to a fresh copy of the
// controller's current draft, so a handler alters only its own member and leaves what other fields
// have written since. Calls made while rebuildDynamic() swaps the cards are dropped, because a
// control being set up or torn down then speaks for no user.
void ProductEditorPage::edit(const std::function<void(ProductDraft&)>& change)
{
    if (m_syncing)
        return;
    ProductDraft next = m_controller.draft();
    change(next);
    m_controller.setDraft(next);
}

QLineEdit* ProductEditorPage::textField(const QString& objectName, const QString& placeholder, const QString& value,
                                        std::function<void(const QString&)> write, QWidget* parent)
{
    auto* line = new OrbelLineEdit(value, parent);
    line->setObjectName(objectName);
    line->setPlaceholderText(placeholder);
    // textEdited fires for typing but not for setText(), so text filled in by code is not written
    // back to the draft.
    connect(line, &QLineEdit::textEdited, this, [write](const QString& text) { write(text); });
    return line;
}

// The state is set before the signal is connected. toggled also fires for setChecked(), so the
// other order would write the draft's own value back as though the user had clicked.
QCheckBox* ProductEditorPage::toggle(const QString& title, const QString& objectName, bool value,
                                     std::function<void(bool)> write, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(objectName);
    box->setChecked(value);
    connect(box, &QCheckBox::toggled, this, [write](bool on) { write(on); });
    return box;
}

// Puts an entry with id 0 and the empty text ahead of the items. Id 0 thus means no choice, both
// in the selection passed in and in the id handed to write, so no real item may use it.
QWidget* ProductEditorPage::namedPicker(const QString& title, const QString& objectName, const QList<ProductNamed>& items,
                                        const QString& empty, qint64 selection, std::function<void(qint64)> write,
                                        QWidget* parent)
{
    OrbelSelectChoices list{OrbelSelectChoice{qint64(0), empty, std::nullopt}};
    for (const ProductNamed& item : items)
        list.append(OrbelSelectChoice{item.id, item.name, std::nullopt});
    auto* select = new OrbelSelect(empty, list, QStringLiteral("square.grid.2x2"), true, parent);
    select->setObjectName(objectName);
    select->setSelection(selection);
    connect(select, &OrbelSelect::selectionChanged, this, [write](const QVariant& value) { write(value.toLongLong()); });
    return field(title, select, parent);
}

// Draws one chip per item for a set of ids, with the member pointer telling which set of the draft
// it edits. A click changes only the draft and not the chip. The new look comes from the rebuild,
// so a set shown this way has to be part of structureKey(), as locationIds and subUnitIds are.
QWidget* ProductEditorPage::multiSelect(const QString& title, const QString& objectName, const QList<ProductNamed>& items,
                                        const QString& empty, QSet<qint64> ProductDraft::*member, QWidget* parent)
{
    const QSet<qint64> selection = m_controller.draft().*member;
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    const bool dark = CatalogLook::isDark(parent);
    // With nothing to choose from, the field keeps its title and shows the empty text in place of
    // the grid.
    if (items.isEmpty()) {
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = plainLabel(empty, box);
        label->setObjectName(QStringLiteral("emptyText"));
        label->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(label);
        return field(title, box, parent);
    }
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    const int columns = 3;
    for (int i = 0; i < items.size(); ++i) {
        const ProductNamed item = items.at(i);
        const bool on = selection.contains(item.id);
        auto* chip = new QPushButton(item.name, box);
        chip->setObjectName(QStringLiteral("chip_%1").arg(item.id));
        chip->setProperty("selectedChip", on);
        chip->setMinimumHeight(38);
        // The check in the teal that reads on the chip's own teal wash.
        const QColor check = Contrast::readableOn(OrbelSurface::accent(),
                                                  Contrast::over(OrbelSurface::accentSoft(), insetFill(dark)));
        chip->setIcon(on ? Icons::tinted(QStringLiteral("checkmark.circle.fill"), 16, check)
                         : Icons::tinted(QStringLiteral("circle"), 16, palette().color(QPalette::PlaceholderText)));
        chip->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:0 10px;border-radius:9px;background:%1;"
                                           "border:1px solid %2;color:%3;}")
                                .arg(on ? css(OrbelSurface::accentSoft()) : css(insetFill(dark)),
                                     on ? css(OrbelSurface::accent()) : css(border(dark)), css(buttonText(dark))));
        // Toggles against the draft as it is now, not as it was drawn.
        connect(chip, &QPushButton::clicked, this, [this, member, id = item.id] {
            // Looks the id up in the copy that edit() provides. Two quick clicks before the
            // rebuild therefore add and then remove the id, even though the chip still shows its
            // first state.
            edit([&](ProductDraft& x) {
                QSet<qint64>& set = x.*member;
                if (set.contains(id))
                    set.remove(id);
                else
                    set.insert(id);
            });
        });
        // Fills the grid row by row: with three columns, item 4 lands in row 1, column 1.
        grid->addWidget(chip, i / columns, i % columns);
    }
    return field(title, box, parent);
}

// Builds the picture, name, type, code and category fields from the draft as it stands. The
// handlers capture no draft, only the page, and go back to the controller through edit() when they
// run.
QWidget* ProductEditorPage::buildBasics(QWidget* parent)
{
    const ProductDraft& d = m_controller.draft();
    auto* card = section(L10n::t(QStringLiteral("pe.s1")), L10n::t(QStringLiteral("pe.s1sub")), parent,
                         QStringLiteral("sectionBasics"));
    // The cast is unchecked, so section() has to give its card a QVBoxLayout. The other cards rely
    // on the same thing.
    auto* content = static_cast<QVBoxLayout*>(card->layout());
    auto* split = new QHBoxLayout;
    split->setSpacing(16);

    // Picture column.
    auto* pictureColumn = new QWidget(card);
    pictureColumn->setFixedWidth(168);
    auto* pc = new QVBoxLayout(pictureColumn);
    pc->setContentsMargins(0, 0, 0, 0);
    pc->setSpacing(8);
    // A picture held in the draft as base64 wins over the one at imageURL. If it is missing or
    // cannot be decoded, the address is shown instead.
    const QImage picked = pictureFromBase64(d.imageBase64);
    if (!picked.isNull()) {
        auto* preview = new QLabel(pictureColumn);
        preview->setObjectName(QStringLiteral("editorPicture"));
        // Scales until the shorter side is 160 and then cuts a square from the top left corner. A
        // picture of 400 by 200 becomes 320 by 160, of which the left 160 columns are kept.
        preview->setPixmap(QPixmap::fromImage(picked.scaled(160, 160, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                                  .copy(0, 0, 160, 160)));
        preview->setFixedSize(160, 160);
        pc->addWidget(preview, 0, Qt::AlignHCenter);
    } else {
        auto* remote = new RemoteImage(160, pictureColumn);
        remote->setObjectName(QStringLiteral("editorPicture"));
        remote->setUrlString(d.imageURL);
        pc->addWidget(remote, 0, Qt::AlignHCenter);
    }
    auto* change = CatalogLook::compact(L10n::t(QStringLiteral("pe.changePhoto")), QStringLiteral("photo"), false, pictureColumn);
    change->setObjectName(QStringLiteral("changePicture"));
    // The pair -1, -1 stands for the product itself rather than a variant, as it does for the
    // price fields in buildPrices().
    connect(change, &QPushButton::clicked, this, [this] { pickImage(-1, -1); });
    pc->addWidget(change, 0, Qt::AlignHCenter);
    auto* hint = plainLabel(L10n::t(QStringLiteral("pe.photoHint")), pictureColumn);
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setAlignment(Qt::AlignCenter);
    pc->addWidget(hint);
    pc->addStretch(1);
    split->addWidget(pictureColumn, 0, Qt::AlignTop);

    auto* fields = new QWidget(card);
    auto* fc = new QVBoxLayout(fields);
    fc->setContentsMargins(0, 0, 0, 0);
    fc->setSpacing(10);
    auto* name = textField(QStringLiteral("nameField"), L10n::t(QStringLiteral("pe.nameHint")), d.name,
                           [this](const QString& t) { edit([&](ProductDraft& x) { x.name = t; }); }, fields);
    fc->addWidget(field(L10n::t(QStringLiteral("pe.name")), name, fields));

    auto* type = new OrbelSelect(L10n::t(QStringLiteral("common.choose")),
                                 choices({{"single", "pe.single"}, {"variable", "pe.variable"}}),
                                 QStringLiteral("cube.box"), false, fields);
    type->setObjectName(QStringLiteral("productTypeSelect"));
    type->setSelection(d.productType);
    // The type goes through setProductType() and not through edit(), so it needs its own check of
    // m_syncing. The type is in structureKey(), which makes the next sync() swap the price fields
    // for the variation editor or back.
    connect(type, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) {
        if (!m_syncing)
            m_controller.setProductType(v.toString());
    });
    // The price card has a second select for the same taxType. Neither updates the other directly:
    // the value is in structureKey(), so a change in one redraws both.
    auto* taxType = new OrbelSelect(L10n::t(QStringLiteral("common.choose")),
                                    choices({{"exclusive", "pe.taxExcluded"}, {"inclusive", "pe.taxIncluded"}}),
                                    QStringLiteral("percent"), false, fields);
    taxType->setObjectName(QStringLiteral("taxTypeSelect"));
    taxType->setSelection(d.taxType);
    connect(taxType, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& v) { edit([&](ProductDraft& x) { x.taxType = v.toString(); }); });
    fc->addWidget(row(fields, {field(L10n::t(QStringLiteral("pe.type")), type, fields),
                               field(L10n::t(QStringLiteral("pe.sellTaxType")), taxType, fields)}));

    auto* sku = textField(QStringLiteral("skuField"), L10n::t(QStringLiteral("pe.skuHint")), d.sku,
                          [this](const QString& t) { edit([&](ProductDraft& x) { x.sku = t; }); }, fields);
    auto* barcode = new OrbelSelect(L10n::t(QStringLiteral("common.choose")),
                                    choices({{"C128", "C128"}, {"C39", "C39"}, {"EAN13", "EAN13"}, {"EAN8", "EAN8"}, {"UPC", "UPC"}}),
                                    QStringLiteral("barcode"), false, fields);
    barcode->setObjectName(QStringLiteral("barcodeSelect"));
    barcode->setSelection(d.barcodeType);
    connect(barcode, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& v) { edit([&](ProductDraft& x) { x.barcodeType = v.toString(); }); });
    fc->addWidget(row(fields, {field(QStringLiteral("SKU"), sku, fields), field(L10n::t(QStringLiteral("pe.barcode")), barcode, fields)}));

    QList<ProductNamed> topCategories;
    QList<ProductNamed> subCategories;
    // Splits the flat category list by parent. With categories 1 and 3 at the top, 2 under 1, and
    // 1 chosen, the pickers offer 1 and 3, and below them 2. A new choice changes structureKey(),
    // so the lower list is refilled by the rebuild.
    for (const ProductNamed& c : m_controller.categories()) {
        if (c.parentId == 0)
            topCategories.append(c);
        // Without the test for 0, a draft with no category would match the parent id 0 of the top
        // categories and list them all as subcategories.
        if (d.categoryId != 0 && c.parentId == d.categoryId)
            subCategories.append(c);
    }
    fc->addWidget(row(fields, {
        namedPicker(L10n::t(QStringLiteral("pe.unit")), QStringLiteral("unitPicker"), m_controller.units(), L10n::t(QStringLiteral("common.choose")),
                    d.unitId, [this](qint64 id) { edit([&](ProductDraft& x) { x.unitId = id; }); }, fields),
        namedPicker(L10n::t(QStringLiteral("pe.brand")), QStringLiteral("brandPicker"), m_controller.brands(), L10n::t(QStringLiteral("pe.noBrand")),
                    d.brandId, [this](qint64 id) { edit([&](ProductDraft& x) { x.brandId = id; }); }, fields),
        namedPicker(L10n::t(QStringLiteral("pe.category")), QStringLiteral("categoryPicker"), topCategories, L10n::t(QStringLiteral("pe.noCategory")),
                    d.categoryId, [this](qint64 id) { edit([&](ProductDraft& x) { x.categoryId = id; }); }, fields)}));
    fc->addWidget(namedPicker(L10n::t(QStringLiteral("pe.subCategory")), QStringLiteral("subCategoryPicker"), subCategories,
                              L10n::t(QStringLiteral("pe.noSubCategory")), d.subCategoryId,
                              [this](qint64 id) { edit([&](ProductDraft& x) { x.subCategoryId = id; }); }, fields));
    fc->addWidget(multiSelect(L10n::t(QStringLiteral("pe.locations")), QStringLiteral("locationChips"),
                              m_controller.locations(), L10n::t(QStringLiteral("pe.noLocations")),
                              &ProductDraft::locationIds, fields));
    split->addWidget(fields, 1);
    content->addLayout(split);
    return card;
}

// Builds the stock switches, the warranty, weight and expiry fields, the related units and the
// description. Numbers such as the weight or the alert quantity stay text in the draft and are
// passed on exactly as typed.
QWidget* ProductEditorPage::buildStock(QWidget* parent)
{
    const ProductDraft& d = m_controller.draft();
    auto* card = section(L10n::t(QStringLiteral("pe.s2")), L10n::t(QStringLiteral("pe.s2sub")),
                         parent, QStringLiteral("sectionStock"));
    auto* c = static_cast<QVBoxLayout*>(card->layout());
    c->addWidget(toggle(L10n::t(QStringLiteral("pe.manageStock")), QStringLiteral("enableStockToggle"), d.enableStock,
                        [this](bool on) { edit([&](ProductDraft& x) { x.enableStock = on; }); }, card));
    c->addWidget(toggle(L10n::t(QStringLiteral("pe.trackSerial")), QStringLiteral("srNoToggle"), d.enableSrNo,
                        [this](bool on) { edit([&](ProductDraft& x) { x.enableSrNo = on; }); }, card));
    c->addWidget(toggle(L10n::t(QStringLiteral("pe.notForSale")), QStringLiteral("notForSellingToggle"), d.notForSelling,
                        [this](bool on) { edit([&](ProductDraft& x) { x.notForSelling = on; }); }, card));
    // The alert quantity exists only while stock is managed. enableStock is in structureKey(), so
    // the switch above makes the field appear or vanish through a rebuild.
    if (d.enableStock) {
        m_alertField = field(L10n::t(QStringLiteral("pe.alertQty")),
                             textField(QStringLiteral("alertQtyField"), QStringLiteral("0"), d.alertQty,
                                       [this](const QString& t) { edit([&](ProductDraft& x) { x.alertQty = t; }); }, card),
                             card);
        c->addWidget(m_alertField);
    }
    c->addWidget(row(card, {
        namedPicker(L10n::t(QStringLiteral("pe.warranty")), QStringLiteral("warrantyPicker"), m_controller.warranties(),
                    L10n::t(QStringLiteral("pe.noWarranty")), d.warrantyId,
                    [this](qint64 id) { edit([&](ProductDraft& x) { x.warrantyId = id; }); }, card),
        field(L10n::t(QStringLiteral("pe.weight")), textField(QStringLiteral("weightField"), L10n::t(QStringLiteral("common.optional")), d.weight,
                                                [this](const QString& t) { edit([&](ProductDraft& x) { x.weight = t; }); }, card),
              card)}));
    // The product's own unit is not offered as related to itself: with units 1, 2 and 3 and unit 2
    // chosen, the chips show 1 and 3. unitId is in structureKey(), so the chips follow a new
    // choice in the basics card.
    QList<ProductNamed> related;
    for (const ProductNamed& unit : m_controller.units()) {
        if (unit.id != d.unitId)
            related.append(unit);
    }
    c->addWidget(multiSelect(L10n::t(QStringLiteral("pe.relatedUnits")), QStringLiteral("subUnitChips"), related,
                             L10n::t(QStringLiteral("pe.noRelatedUnits")), &ProductDraft::subUnitIds, card));
    auto* expiryType = new OrbelSelect(L10n::t(QStringLiteral("common.choose")),
                                       choices({{"days", "pe.days"}, {"months", "pe.months"}, {"years", "pe.years"}}),
                                       QStringLiteral("calendar"), false, card);
    expiryType->setObjectName(QStringLiteral("expiryTypeSelect"));
    expiryType->setSelection(d.expiryPeriodType);
    connect(expiryType, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& v) { edit([&](ProductDraft& x) { x.expiryPeriodType = v.toString(); }); });
    c->addWidget(row(card, {
        field(L10n::t(QStringLiteral("pe.expiry")),
              textField(QStringLiteral("expiryField"), L10n::t(QStringLiteral("common.optional")), d.expiryPeriod,
                        [this](const QString& t) { edit([&](ProductDraft& x) { x.expiryPeriod = t; }); }, card), card),
        field(L10n::t(QStringLiteral("pe.expiryUnit")), expiryType, card),
        field(L10n::t(QStringLiteral("pe.prepTime")),
              textField(QStringLiteral("minutesField"), QStringLiteral("0"), d.preparationMinutes,
                        [this](const QString& t) { edit([&](ProductDraft& x) { x.preparationMinutes = t; }); }, card), card),
        field(QStringLiteral("DGI / CPBS"),
              textField(QStringLiteral("dgiField"), L10n::t(QStringLiteral("pe.code")), d.dgiCpbs,
                        [this](const QString& t) { edit([&](ProductDraft& x) { x.dgiCpbs = t; }); }, card), card)}));
    // The rich-text description: HTML in and out.
    auto* description = new OrbelRichTextEditor(card);
    description->textView()->setObjectName(QStringLiteral("descriptionEditor"));
    description->setMinimumHeight(160);
    // Loaded before the signal is connected, so showing the stored text does not count as an edit
    // and does not rewrite it in the editor's own HTML.
    description->setHtml(d.description);
    connect(description, &OrbelRichTextEditor::htmlChanged, this, [this, description](const QString& document) {
        // An empty editor still writes a full HTML document, so emptiness is judged by the plain
        // text. Blank content is stored as an empty string, other content as the inside of the
        // body only.
        const QString html = description->textView()->toPlainText().trimmed().isEmpty() ? QString() : htmlBody(document);
        edit([&](ProductDraft& x) { x.description = html; });
    });
    c->addWidget(field(L10n::t(QStringLiteral("pe.description")), description, card));
    return card;
}

// Builds the tax choice and below it the prices, either one set for the product or the variation
// editor.
QWidget* ProductEditorPage::buildPrices(QWidget* parent)
{
    const ProductDraft& d = m_controller.draft();
    auto* card = section(L10n::t(QStringLiteral("pe.s3")), L10n::t(QStringLiteral("pe.s3sub")),
                         parent, QStringLiteral("sectionPrices"));
    auto* c = static_cast<QVBoxLayout*>(card->layout());
    auto* taxType = new OrbelSelect(L10n::t(QStringLiteral("common.choose")), choices({{"exclusive", "pe.exclusive"}, {"inclusive", "pe.inclusive"}}),
                                    QStringLiteral("percent"), false, card);
    taxType->setObjectName(QStringLiteral("priceTaxTypeSelect"));
    taxType->setSelection(d.taxType);
    connect(taxType, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& v) { edit([&](ProductDraft& x) { x.taxType = v.toString(); }); });
    c->addWidget(row(card, {namedPicker(L10n::t(QStringLiteral("pe.tax")), QStringLiteral("taxPicker"), m_controller.taxes(),
                                        L10n::t(QStringLiteral("pe.noTax")), d.taxId,
                                        [this](qint64 id) { edit([&](ProductDraft& x) { x.taxId = id; }); }, card),
                            field(L10n::t(QStringLiteral("pe.taxType")), taxType, card)}));
    // Any type other than "variable" gets the single set of prices. Its indexes -1, -1 mark the
    // fields as the product's own, which is how sync() tells them from those of a variant.
    if (d.productType == QLatin1String("variable"))
        c->addWidget(variationEditor(card));
    else
        c->addWidget(priceFields(QStringLiteral("productPrices"), -1, -1, card));
    return card;
}

QWidget* ProductEditorPage::buildExtras(QWidget* parent)
{
    const ProductDraft& d = m_controller.draft();
    auto* card = section(L10n::t(QStringLiteral("pe.s4")), L10n::t(QStringLiteral("pe.s4sub")), parent,
                         QStringLiteral("sectionExtras"));
    auto* c = static_cast<QVBoxLayout*>(card->layout());
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(12);
    // Object names and titles count from 1 while the list counts from 0: index 3 is customField4
    // and sits in row 1, column 1. The index is captured by value, so the draft's list must keep
    // at least the length it had when the field was built.
    for (int i = 0; i < d.customFields.size(); ++i) {
        auto* line = textField(QStringLiteral("customField%1").arg(i + 1), L10n::t(QStringLiteral("common.optional")), d.customFields.at(i),
                               [this, i](const QString& t) { edit([&](ProductDraft& x) { x.customFields[i] = t; }); }, card);
        grid->addWidget(field(L10n::t(QStringLiteral("pe.customField")).arg(i + 1), line, card), i / 2, i % 2);
    }
    c->addLayout(grid);
    c->addWidget(toggle(L10n::t(QStringLiteral("pe.noWebshop")), QStringLiteral("webshopToggle"),
                        d.disableWebshopSync, [this](bool on) { edit([&](ProductDraft& x) { x.disableWebshopSync = on; }); },
                        card));
    return card;
}

// Offers the ways to save and go straight on to a next step. The card is always built, and sync()
// shows it only for a product that has no id yet.
QWidget* ProductEditorPage::buildContinue(QWidget* parent)
{
    auto* card = section(L10n::t(QStringLiteral("pe.s5")),
                         L10n::t(QStringLiteral("pe.s5sub")), parent,
                         QStringLiteral("sectionContinue"));
    auto* layout = new QHBoxLayout;
    layout->setSpacing(12);
    struct NextStep {
        const char* title;
        const char* icon;
        QColor color;
        ProductSaveAction action;
        const char* name;
    };
    const NextStep steps[] = {
        {"pe.next.groupPrices", "tag.fill", QColor(255, 149, 0), ProductSaveAction::saveAndGroupPrices,
         "continueGroupPrices"},
        {"pe.next.openingStock", "shippingbox.fill", QColor(52, 199, 89), ProductSaveAction::saveAndOpeningStock,
         "continueOpeningStock"},
        {"pe.next.another", "plus.circle.fill", OrbelSurface::accent(), ProductSaveAction::saveAndAddAnother,
         "continueAnother"},
    };
    for (const NextStep& step : steps) {
        // The opening stock needs a stock editor to continue to.
        if (step.action == ProductSaveAction::saveAndOpeningStock && !m_controller.openingStockAvailable())
            continue;
        auto* button = continuation(L10n::t(QString::fromLatin1(step.title)), QString::fromLatin1(step.icon), step.color, card);
        button->setObjectName(QString::fromLatin1(step.name));
        // The effect is what sync() looks for on each button, to dim it while the controller is
        // busy.
        button->setGraphicsEffect(new QGraphicsOpacityEffect(button));
        // Copied out of the table because the click handler outlives the local steps array.
        const ProductSaveAction action = step.action;
        connect(button, &QPushButton::clicked, &m_controller, [this, action] { m_controller.save(action); });
        layout->addWidget(button, 1);
    }
    static_cast<QVBoxLayout*>(card->layout())->addLayout(layout);
    return card;
}

// Asks for a picture and passes its path to the controller along with the indexes, which are -1,
// -1 for the product's own picture. The draft is not touched here.
void ProductEditorPage::pickImage(int groupIndex, int variantIndex)
{
    QString path;
    if (fileChooser()) {
        path = fileChooser()(this);
    } else {
        path = QFileDialog::getOpenFileName(this, L10n::t(QStringLiteral("pe.pickPhoto")), QString(),
                                            L10n::t(QStringLiteral("pe.images")));
    }
    // An empty path means that the choice was cancelled, and the present picture stays.
    if (path.isEmpty())
        return;
    m_controller.setImageFile(path, groupIndex, variantIndex);
}

// Sums up the state that decides which widgets exist and what they were drawn with. A value that
// is read at build time and not refreshed by sync() belongs in here, or its change stays unseen.
// Text the user types, such as the name or the SKU, must stay out, or each keystroke would rebuild
// the form.
QString ProductEditorPage::structureKey() const
{
    const ProductDraft& d = m_controller.draft();
    // For a new product of type single with category 3, unit 2, stock managed, no tax and
    // exclusive prices, the key starts with single|3|2|1|0|0|exclusive.
    QStringList parts{d.productType, QString::number(d.categoryId), QString::number(d.unitId),
                      QString::number(d.enableStock), QString::number(d.id.has_value()), QString::number(d.taxId),
                      d.taxType, QString::number(m_controller.variationTemplates().size()),
                      QString::number(m_controller.pendingTemplateId()),
                      QString::number(m_controller.units().size()), QString::number(m_controller.categories().size()),
                      QString::number(m_controller.locations().size()), QString::number(m_controller.taxes().size()),
                      d.imageBase64.value_or(QString()).left(64), d.imageURL.value_or(QString())};
    // A QSet has no fixed order. Unsorted, the same ids could give different keys and cause
    // rebuilds for nothing.
    QList<qint64> locations(d.locationIds.begin(), d.locationIds.end());
    std::sort(locations.begin(), locations.end());
    for (qint64 id : locations)
        parts << QStringLiteral("L%1").arg(id);
    // The letters keep the two sets apart: location 3 adds L3 and unit 3 adds U3, so moving an id
    // from one set to the other still changes the key.
    QList<qint64> units(d.subUnitIds.begin(), d.subUnitIds.end());
    std::sort(units.begin(), units.end());
    for (qint64 id : units)
        parts << QStringLiteral("U%1").arg(id);
    // A group or variant that is added, removed or moved changes the key. A variant's prices are
    // left out because sync() updates them in place.
    for (const ProductVariationGroupDraft& g : d.variationGroups) {
        parts << g.id.toString() << QString::number(g.templateId.value_or(-1));
        for (const ProductVariantDraft& v : g.variants)
            parts << v.id.toString() << v.imageBase64.value_or(QString()).left(64);
    }
    return parts.join(QLatin1Char('|'));
}

// Swaps in new basics, stock, price and continue cards while keeping the focus and the scroll
// position. It is called through m_rebuild and not directly from a control's signal, since it
// retires the very controls that send them.
void ProductEditorPage::rebuildDynamic()
{
    // Cleared first, so that a change arriving from here on can queue another rebuild.
    m_rebuildQueued = false;
    auto* scroll = findChild<QScrollArea*>(QStringLiteral("editorScroll"));
    const int position = scroll ? scroll->verticalScrollBar()->value() : 0;
    // Taken before the swap, while m_basics is still the old card. The form itself stays, and the
    // new cards become its children.
    QWidget* form = m_basics->parentWidget();
    const auto replace = [&](QWidget*& slot, QWidget* fresh) {
        // The layout hands back the replaced item: ours to delete.
        delete m_formColumn->replaceWidget(slot, fresh);
        // Shown at once rather than when the layout gets to it. For a product with an id, the
        // sync() at the end hides the continue card again.
        fresh->show();
        slot->hide();
        // The old card lives on until the event loop deletes it. Without a parent it is out of
        // reach of the findChildren() in sync(), which would otherwise still find its price
        // fields.
        slot->setParent(nullptr);
        slot->deleteLater();
        slot = fresh;
    };
    // A field being typed in keeps the keyboard in its new self: hidden
    // with the focus, it would pass it on as a Tab does, and the form would
    // scroll to whatever field came next.
    QString focusedName;
    // Only focus inside one of the four cards is noted. A field in the extras card or a button in
    // the header is not replaced and keeps the focus by itself.
    if (QWidget* focused = QApplication::focusWidget()) {
        for (QWidget* slot : {m_basics, m_stock, m_prices, m_continue}) {
            if (slot->isAncestorOf(focused)) {
                focusedName = focused->objectName();
                focused->clearFocus();
                break;
            }
        }
    }
    // Until the swap is done, edit() ignores what the controls report, so neither the old nor the
    // new ones can write to the draft.
    m_syncing = true;
    replace(m_basics, buildBasics(form));
    replace(m_stock, buildStock(form));
    replace(m_prices, buildPrices(form));
    replace(m_continue, buildContinue(form));
    m_syncing = false;
    if (!focusedName.isEmpty()) {
        for (QWidget* slot : {m_basics, m_stock, m_prices, m_continue}) {
            // The object name is the only link between an old field and its successor. A field
            // without a name, or one that the new cards no longer contain, does not get the focus
            // back.
            if (QWidget* again = slot->findChild<QWidget*>(focusedName)) {
                again->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    // Has to be taken before sync(), which would otherwise compare with the old key and queue a
    // rebuild again, and so on without end.
    m_structure = structureKey();
    sync();
    // Put off to the next turn of the event loop, because the scroll range follows the new cards
    // only after they are laid out. With the scroll area as context, the call is dropped if the
    // area is gone by then.
    if (scroll)
        QTimer::singleShot(0, scroll, [scroll, position] { scroll->verticalScrollBar()->setValue(position); });
}

// Brings the page in line with the controller and may run any number of times. It changes existing
// widgets only and leaves new ones to rebuildDynamic().
void ProductEditorPage::sync()
{
    const ProductDraft& d = m_controller.draft();
    // The flag folds several changes into one rebuild: if three signals arrive before it runs,
    // only the first queues it. Until then the rest of this function works on the old cards.
    if (structureKey() != m_structure && !m_rebuildQueued) {
        // Rebuilt after the event that changed it has returned, and after a
        // list the user has open in the form is closed: a reference list
        // arriving late would otherwise close it under them.
        m_rebuildQueued = true;
        QTimer::singleShot(0, m_rebuild, &DeferredRebuild::request);
    }
    m_title->setText(d.id ? L10n::t(QStringLiteral("pe.edit")) : L10n::t(QStringLiteral("pe.new")));
    m_save->setText(m_controller.busy() ? L10n::t(QStringLiteral("common.saving")) : L10n::t(QStringLiteral("common.save")));
    m_save->setEnabled(m_controller.canSaveFromHeader());
    m_banner->setVisible(m_controller.banner().has_value());
    m_banner->setText(m_controller.banner().value_or(QString()));
    m_continue->setVisible(!d.id.has_value());
    for (auto* button : m_continue->findChildren<QPushButton*>()) {
        button->setEnabled(m_controller.canSaveAndContinue());
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect()))
            effect->setOpacity(m_controller.busy() ? 0.55 : 1.0);
    }
    // Prices follow the draft, except a field being typed in.
    const QLocale locale;
    // Price fields are known by their priceField property, whichever card they sit in, and other
    // line edits are passed over. A field with the focus that the user has changed is left alone,
    // since reformatting would disturb the typing. It is brought into line by the first sync()
    // after it loses the focus.
    for (QLineEdit* line : findChildren<QLineEdit*>()) {
        const QVariant key = line->property("priceField");
        if (!key.isValid() || (line->hasFocus() && line->isModified()))
            continue;
        const int g = line->property("priceGroup").toInt();
        const int v = line->property("priceVariant").toInt();
        ProductPrices p;
        // A negative group means the product's own prices. Otherwise both indexes are checked
        // against the draft, because a field may belong to a group or variant that has been
        // removed while the rebuild is still waiting. Such a field is skipped.
        if (g < 0) {
            p = {d.purchasePrice, d.purchasePriceIncTax, d.profitPercent, d.sellPrice, d.sellPriceIncTax};
        } else if (g < d.variationGroups.size() && v >= 0 && v < d.variationGroups.at(g).variants.size()) {
            const ProductVariantDraft& x = d.variationGroups.at(g).variants.at(v);
            p = {x.purchasePrice, x.purchasePriceIncTax, x.profitPercent, x.sellPrice, x.sellPriceIncTax};
        } else {
            continue;
        }
        // The order is fixed by the numbers in the priceField property: 0 is the purchase price
        // and 3 the sale price, each followed by its value with tax, and 2 is the profit. A key
        // must lie between 0 and 4.
        const double values[] = {p.purchase, p.purchaseTax, p.profit, p.sale, p.saleTax};
        const QString text = PriceCalculator::format(values[key.toInt()], locale);
        // setText() moves the cursor to the end and clears the undo history even when the text is
        // the same, so it is called only for a real difference.
        if (line->text() != text)
            line->setText(text);
    }
}
