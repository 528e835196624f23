#pragma once

#include <QWidget>

class ProductsController;
class QVBoxLayout;

// The right-hand pane of the products screen: the selected product's
// picture, name, price, pills and actions, its stock per location (with the
// availability strip for two or more variations), its facts and description.
class ProductDetailPane : public QWidget
{
    Q_OBJECT
public:
    ProductDetailPane(ProductsController& controller, QWidget* parent = nullptr);

    // "Historial" shows only when a stock history view is registered.
    void setHistoryAvailable(bool available);

    void rebuild();

private:
    QWidget* buildEmpty();
    QWidget* buildProduct();

    ProductsController& m_controller;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    bool m_historyAvailable = false;
};
