// The product editor's draft in ProductsController: its fields, its prices,
// its variation groups and pictures, and whether it can be saved. The save
// itself, with the server, is in ProductsController.cpp.
#include "catalog/ProductsController.h"

#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"

#include <QFile>
#include <QUrl>

#include <algorithm>

void ProductsController::cancelEditor()
{
    setShowEditor(false);
}

// Puts a whole edited draft in place of the current one and tells the view. Moving from another
// type to "variable" also starts loading the templates; a draft that was variable already does not
// load them again.
void ProductsController::setDraft(const ProductDraft& draft)
{
    // Compared before the assignment below, which overwrites the old type.
    const bool becameVariable = draft.productType == QLatin1String("variable")
        && m_draft.productType != QLatin1String("variable");
    m_draft = draft;
    Q_EMIT editorChanged();
    if (becameVariable)
        loadVariationTemplates();
}

// Goes through setDraft with a changed copy, so the template load for "variable" is decided in one
// place.
void ProductsController::setProductType(const QString& type)
{
    ProductDraft next = m_draft;
    next.productType = type;
    setDraft(next);
}

// Reads the rate of the draft's tax from the local ob_levy table. The answer is 0 when there is no
// store, when no row has the draft's taxId, or when the query throws, so price recalculation still
// runs, untaxed.
double ProductsController::editorTaxRate() const
{
    double rate = 0;
    bool found = false;
    try {
        if (const auto store = AppDatabase::shared().store()) {
            store->query(QStringLiteral("SELECT id,name,amount FROM ob_levy ORDER BY name"), {},
                         [&](const SQLiteRow& row) {
                             // The callback gets each row of the table, so the match is made here
                             // and the first one is kept.
                             if (!found && row.int64(0) == m_draft.taxId) {
                                 rate = row.real(2);
                                 found = true;
                             }
                         });
        }
    } catch (...) {
        return 0;
    }
    return rate;
}

// Feeds the five current prices and the one changed field to PriceCalculator and writes all five
// results back, since a change to one can move the others. A negative groupIndex means the
// product's own prices, and variantIndex is then ignored. With a group given, an index out of
// range leaves the draft alone and sends no signal.
void ProductsController::recalculatePrices(PriceCalculator::Field changed, double value, int groupIndex, int variantIndex)
{
    // Variation rows have no tax of their own here: the product's rate and tax type apply to them
    // too.
    const double rate = editorTaxRate();
    const bool inclusive = m_draft.taxType == QLatin1String("inclusive");
    if (groupIndex < 0) {
        const ProductPrices now{m_draft.purchasePrice, m_draft.purchasePriceIncTax, m_draft.profitPercent,
                                m_draft.sellPrice, m_draft.sellPriceIncTax};
        const ProductPrices p = PriceCalculator::recalculate(now, changed, value, rate, inclusive);
        m_draft.purchasePrice = p.purchase;
        m_draft.purchasePriceIncTax = p.purchaseTax;
        m_draft.profitPercent = p.profit;
        m_draft.sellPrice = p.sale;
        m_draft.sellPriceIncTax = p.saleTax;
    } else {
        if (groupIndex >= m_draft.variationGroups.size())
            return;
        auto& variants = m_draft.variationGroups[groupIndex].variants;
        if (variantIndex < 0 || variantIndex >= variants.size())
            return;
        ProductVariantDraft& v = variants[variantIndex];
        const ProductPrices now{v.purchasePrice, v.purchasePriceIncTax, v.profitPercent, v.sellPrice, v.sellPriceIncTax};
        const ProductPrices p = PriceCalculator::recalculate(now, changed, value, rate, inclusive);
        v.purchasePrice = p.purchase;
        v.purchasePriceIncTax = p.purchaseTax;
        v.profitPercent = p.profit;
        v.sellPrice = p.sale;
        v.sellPriceIncTax = p.saleTax;
    }
    Q_EMIT editorChanged();
}

// Leaves out the templates that already have a group in the draft, the same test by which
// applyVariationTemplate refuses a second group. Custom groups carry no templateId and so hide
// nothing.
QList<ProductVariationTemplate> ProductsController::unusedTemplates() const
{
    QList<ProductVariationTemplate> out;
    for (const ProductVariationTemplate& tpl : m_variationTemplates) {
        const bool used = std::any_of(m_draft.variationGroups.begin(), m_draft.variationGroups.end(),
                                      [&tpl](const ProductVariationGroupDraft& g) { return g.templateId == tpl.id; });
        if (!used)
            out.append(tpl);
    }
    return out;
}

// Choosing a loaded template applies it at once and returns the choice to 0, which stands for
// none. An id that is not among the loaded templates stays pending.
void ProductsController::setPendingTemplateId(qint64 id)
{
    m_pendingTemplateId = id;
    for (const ProductVariationTemplate& tpl : m_variationTemplates) {
        if (tpl.id == id && id != 0) {
            applyVariationTemplate(tpl);
            m_pendingTemplateId = 0;
            break;
        }
    }
    Q_EMIT editorChanged();
}

// Adds a group for the template, without variants: these come one by one through addTemplateValue.
// A template that already has a group is ignored.
void ProductsController::applyVariationTemplate(const ProductVariationTemplate& tpl)
{
    auto& groups = m_draft.variationGroups;
    if (std::any_of(groups.begin(), groups.end(), [&tpl](const ProductVariationGroupDraft& g) { return g.templateId == tpl.id; }))
        return;
    // Blank here means empty or made up of spaces and tabs alone; a line break counts as text.
    static const auto blankText = [](const QString& text) {
        for (const QChar c : text) {
            if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
                return false;
        }
        return true;
    };
    // Drops untouched custom groups first. The group addCustomGroup makes, with no name and one
    // blank option, goes; one named "Talla" stays, and so does one with an option that has a value
    // or a server id. Prices typed into an otherwise blank option do not keep its group.
    groups.removeIf([](const ProductVariationGroupDraft& g) {
        if (g.templateId || !blankText(g.name))
            return false;
        return std::all_of(g.variants.begin(), g.variants.end(),
                           [](const ProductVariantDraft& v) { return blankText(v.value) && !v.serverId; });
    });
    ProductVariationGroupDraft group;
    group.templateId = tpl.id;
    group.name = tpl.name;
    groups.append(group);
    Q_EMIT editorChanged();
}

void ProductsController::addCustomGroup()
{
    ProductVariationGroupDraft group;
    ProductVariantDraft option;
    // A custom group's first option starts at a fixed 25 percent, while options added later take
    // the draft's own percent through newVariant.
    option.profitPercent = 25;
    group.variants.append(option);
    m_draft.variationGroups.append(group);
    Q_EMIT editorChanged();
}

void ProductsController::removeGroup(int groupIndex)
{
    if (groupIndex < 0 || groupIndex >= m_draft.variationGroups.size())
        return;
    m_draft.variationGroups.removeAt(groupIndex);
    Q_EMIT editorChanged();
}

// A blank option that starts from the product's profit percent. Its prices are not worked out
// here; that takes a call to recalculatePrices.
ProductVariantDraft ProductsController::newVariant() const
{
    ProductVariantDraft v;
    v.profitPercent = m_draft.profitPercent;
    return v;
}

void ProductsController::addTemplateValue(int groupIndex, const ProductVariationTemplateValue& value)
{
    if (groupIndex < 0 || groupIndex >= m_draft.variationGroups.size())
        return;
    auto& variants = m_draft.variationGroups[groupIndex].variants;
    // A template value can stand in a group just once. availableValues makes the same test, so a
    // value already added is not offered again either.
    if (std::any_of(variants.begin(), variants.end(),
                    [&value](const ProductVariantDraft& v) { return v.templateValueId == value.id; }))
        return;
    ProductVariantDraft v = newVariant();
    v.templateValueId = value.id;
    v.value = value.name;
    variants.append(v);
    Q_EMIT editorChanged();
}

void ProductsController::addFreeVariant(int groupIndex)
{
    if (groupIndex < 0 || groupIndex >= m_draft.variationGroups.size())
        return;
    m_draft.variationGroups[groupIndex].variants.append(newVariant());
    Q_EMIT editorChanged();
}

void ProductsController::removeVariant(int groupIndex, int variantIndex)
{
    if (groupIndex < 0 || groupIndex >= m_draft.variationGroups.size())
        return;
    auto& variants = m_draft.variationGroups[groupIndex].variants;
    if (variantIndex < 0 || variantIndex >= variants.size())
        return;
    variants.removeAt(variantIndex);
    Q_EMIT editorChanged();
}

// Empty for an index out of range, for a custom group, and for a group whose template is not among
// those loaded, for example before loadVariationTemplates has finished.
std::optional<ProductVariationTemplate> ProductsController::templateOf(int groupIndex) const
{
    if (groupIndex < 0 || groupIndex >= m_draft.variationGroups.size())
        return std::nullopt;
    const std::optional<qint64> templateId = m_draft.variationGroups.at(groupIndex).templateId;
    if (!templateId)
        return std::nullopt;
    for (const ProductVariationTemplate& tpl : m_variationTemplates) {
        if (tpl.id == *templateId)
            return tpl;
    }
    return std::nullopt;
}

// The template's values that no variant of the group uses yet, in the template's order. Empty when
// templateOf finds no template.
QList<ProductVariationTemplateValue> ProductsController::availableValues(int groupIndex) const
{
    const std::optional<ProductVariationTemplate> tpl = templateOf(groupIndex);
    if (!tpl)
        return {};
    // templateOf has already checked groupIndex, so at() stays within the list.
    const auto& variants = m_draft.variationGroups.at(groupIndex).variants;
    QList<ProductVariationTemplateValue> out;
    for (const ProductVariationTemplateValue& value : tpl->values) {
        const bool used = std::any_of(variants.begin(), variants.end(),
                                      [&value](const ProductVariantDraft& v) { return v.templateValueId == value.id; });
        if (!used)
            out.append(value);
    }
    return out;
}

bool ProductsController::setImageFile(const QString& path, int groupIndex, int variantIndex)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // readAll returns the bytes it got and cannot report a failure itself, so the error is checked
    // afterwards; half a picture must not reach the draft.
    if (file.error() != QFileDevice::NoError)
        return false;
    const QString base64 = QString::fromLatin1(bytes.toBase64());
    const QString address = QUrl::fromLocalFile(path).toString();
    // Negative groupIndex: the product's own picture. Otherwise both indexes must name an existing
    // variant, or the result is false and the draft keeps its pictures.
    if (groupIndex < 0) {
        m_draft.imageBase64 = base64;
        m_draft.imageURL = address;
    } else {
        if (groupIndex >= m_draft.variationGroups.size())
            return false;
        auto& variants = m_draft.variationGroups[groupIndex].variants;
        if (variantIndex < 0 || variantIndex >= variants.size())
            return false;
        variants[variantIndex].imageBase64 = base64;
        variants[variantIndex].imageURL = address;
    }
    Q_EMIT editorChanged();
    return true;
}

// Needs an idle controller and one character in the name other than a space or tab.
bool ProductsController::canSaveFromHeader() const
{
    if (m_busy)
        return false;
    for (const QChar c : m_draft.name) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return true;
    }
    return false;
}

// Stricter than the header rule, as trimmed() strips other white space too: a name of one line
// break passes there and fails here.
bool ProductsController::canSaveAndContinue() const
{
    return !m_busy && !m_draft.name.trimmed().isEmpty();
}
