#pragma once

#include <QList>
#include <QString>

// One entry of a reference list of the products screen (unit, brand,
// category, warranty, tax, location). In the category list a sub-category
// carries its category's id as parentId.
struct ProductNamed {
    qint64 id = 0;
    QString name;
    qint64 parentId = 0;

    friend bool operator==(const ProductNamed&, const ProductNamed&) = default;
};

struct ProductVariationTemplateValue {
    qint64 id = 0;
    QString name;

    friend bool operator==(const ProductVariationTemplateValue&, const ProductVariationTemplateValue&) = default;
};

// A named list of values kept by the server from which a variation group starts.
struct ProductVariationTemplate {
    qint64 id = 0;
    QString name;
    QList<ProductVariationTemplateValue> values;

    friend bool operator==(const ProductVariationTemplate&, const ProductVariationTemplate&) = default;
};

inline size_t qHash(const ProductNamed& named, size_t seed = 0)
{
    return qHashMulti(seed, named.id, named.name, named.parentId);
}

inline size_t qHash(const ProductVariationTemplateValue& value, size_t seed = 0)
{
    return qHashMulti(seed, value.id, value.name);
}

inline size_t qHash(const ProductVariationTemplate& tpl, size_t seed = 0)
{
    size_t h = qHashMulti(seed, tpl.id, tpl.name, tpl.values.size());
    for (const ProductVariationTemplateValue& value : tpl.values)
        h = qHashMulti(h, value.id, value.name);
    return h;
}
