#pragma once

#include <QWidget>

class AuthSession;
class ProductPriceUpdateController;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTreeView;

// "Actualizar precio": one new selling price for the ticked variations of
// the local catalogue. Its rules live in ProductPriceUpdateController.
class ProductPriceUpdateView : public QWidget
{
    Q_OBJECT
public:
    explicit ProductPriceUpdateView(AuthSession& session, QWidget* parent = nullptr);

    ProductPriceUpdateController& controller() const { return *m_controller; }
    QTreeView* table() const { return m_table; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();

    ProductPriceUpdateController* m_controller;
    bool m_opened = false;
    QLineEdit* m_search = nullptr;
    QDoubleSpinBox* m_price = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_note = nullptr;
    QStandardItemModel* m_model = nullptr;
    QTreeView* m_table = nullptr;
};
