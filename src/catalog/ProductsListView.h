#pragma once

#include "catalog/ProductHubRoute.h"
#include "catalog/ProductVariantStock.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class AuthSession;
class AvailabilityStrip;
class ProductDetailPane;
class ProductListModel;
class ProductsController;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMessageBox;
class QPushButton;
class QStackedWidget;

// The products screen: header with search, the list of the local catalogue,
// the selected product's detail, the delete flow, and the product editor in
// place of the list. Its state and rules live in ProductsController.
class ProductsListView : public QWidget
{
    Q_OBJECT
public:
    // What the stock history sheet of a product is opened with.
    struct HistoryRequest {
        qint64 productId = 0;
        qint64 variationId = 0;
        QString name;
        QString sku;
        QList<ProductVariantStock> variants;
    };
    // The stock views of the products section, registered by the section
    // that provides them. Without them "Historial" and "Guardar y agregar
    // stock inicial" stay hidden.
    struct StockViews {
        std::function<QWidget*(qint64 productId, std::function<void()> onDone, QWidget* parent)> openingStock;
        std::function<QWidget*(const HistoryRequest& request, QWidget* parent)> history;
    };
    static void setStockViews(StockViews views);
    static const StockViews& stockViews();

    ProductsListView(AuthSession& session, bool launchCreate, QWidget* parent = nullptr);
    ~ProductsListView() override;

    ProductsController& controller() const { return *m_controller; }
    void setOnNavigate(std::function<void(ProductHubRoute)> onNavigate);

    // The rows as listed (for the hub's pages and tests).
    ProductListModel* model() const { return m_model; }
    QListView* listView() const { return m_list; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildListPage();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildEmptyState(QWidget* parent);
    void applyLook();
    void syncItems();
    void syncCount();
    void syncSelection();
    void syncHeader();
    void syncBanner();
    void syncPage();
    void syncDelete();
    void syncHistory();
    void rowClicked(const QModelIndex& index);

    ProductsController* m_controller;
    ProductListModel* m_model;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_listPage = nullptr;
    QWidget* m_editor = nullptr;
    QWidget* m_openingStock = nullptr;
    QWidget* m_header = nullptr;
    // The column titles, sized after the rows' columns.
    QHBoxLayout* m_titlesLayout = nullptr;
    QLabel* m_skuTitle = nullptr;
    QLabel* m_priceTitle = nullptr;
    QLabel* m_stockTitle = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_newButton = nullptr;
    QLineEdit* m_search = nullptr;
    AvailabilityStrip* m_headerStrip = nullptr;
    QLabel* m_banner = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_emptyNew = nullptr;
    ProductDetailPane* m_detail = nullptr;
    QPointer<QMessageBox> m_confirm;
    QPointer<QMessageBox> m_blocked;
    QPointer<QWidget> m_history;
};
