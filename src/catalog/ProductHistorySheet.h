#pragma once

#include "catalog/ProductHistoryController.h"
#include "ui/OrbelSheet.h"

class AuthSession;
class AvailabilityStrip;
class OrbelSelect;
class QLabel;
class QListView;
class QStackedWidget;
class StockMoveModel;

// The stock movements of one product variation at one branch: totals in
// and out, the current stock, sub-totals by kind and the movements by day.
// Read-only; its rules live in ProductHistoryController.
class ProductHistorySheet : public OrbelSheet
{
    Q_OBJECT
public:
    ProductHistorySheet(AuthSession& session, ProductHistoryController::Input input, QWidget* parent = nullptr);

    ProductHistoryController& controller() const { return *m_controller; }
    StockMoveModel* model() const { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();

    ProductHistoryController* m_controller;
    StockMoveModel* m_model;
    bool m_opened = false;
    OrbelSelect* m_variationPicker = nullptr;
    OrbelSelect* m_branchPicker = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_in = nullptr;
    QLabel* m_out = nullptr;
    QLabel* m_current = nullptr;
    QList<QPair<QByteArray, QLabel*>> m_minis;
    AvailabilityStrip* m_strip = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QLabel* m_count = nullptr;
    QListView* m_list = nullptr;
};
