#pragma once

#include <QPointer>
#include <QWidget>

class AuthSession;
class SellingPriceGroupController;
class QDialog;
class QLabel;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;

// "Grupos de precios de venta": the server's price groups and a sheet to
// create one. Its rules live in SellingPriceGroupController.
class SellingPriceGroupView : public QWidget
{
    Q_OBJECT
public:
    explicit SellingPriceGroupView(AuthSession& session, QWidget* parent = nullptr);
    ~SellingPriceGroupView() override;

    SellingPriceGroupController& controller() const { return *m_controller; }
    QDialog* editor() const { return m_editor; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    QDialog* buildEditor();

    SellingPriceGroupController* m_controller;
    bool m_loaded = false;
    QLabel* m_note = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyText = nullptr;
    QStandardItemModel* m_model = nullptr;
    QTreeView* m_table = nullptr;
    QPointer<QDialog> m_editor;
};
