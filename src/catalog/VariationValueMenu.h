#pragma once

#include "catalog/ProductNamed.h"

#include <QPushButton>

#include <functional>

class QFrame;

// A picker of variation template values: a field-like button that opens a
// list below it; a pick calls onPick and closes the list. With no values
// it says so and stays disabled.
class VariationValueMenu : public QPushButton
{
    Q_OBJECT
public:
    VariationValueMenu(const QList<ProductVariationTemplateValue>& values,
                       std::function<void(const ProductVariationTemplateValue&)> onPick, QWidget* parent = nullptr);
    ~VariationValueMenu() override;

    bool isOpen() const;
    QFrame* popup() const { return m_popup; }
    void openList();
    void pick(int index);

private:
    QList<ProductVariationTemplateValue> m_values;
    std::function<void(const ProductVariationTemplateValue&)> m_onPick;
    QFrame* m_popup = nullptr;
};
