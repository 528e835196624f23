#pragma once

#include <QWidget>

class CustomerAdLayer;
class CustomerDisplayController;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

// The whole content of the customer display window: the thank-you, idle or
// sale pane chosen by the controller, each with its own advertisement layer.
// Takes no input. Main thread.
class CustomerDisplayView : public QWidget
{
    Q_OBJECT

public:
    // `controller` must outlive the view.
    explicit CustomerDisplayView(CustomerDisplayController& controller, QWidget* parent = nullptr);
    ~CustomerDisplayView() override;

    CustomerDisplayController& controller() const { return m_controller; }
    // The pane on screen: "thanksPane", "idlePane" or "salePane".
    QWidget* currentPane() const;
    CustomerAdLayer* idleAds() const { return m_idleAds; }
    CustomerAdLayer* saleAds() const { return m_saleAds; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildThanksPane();
    QWidget* buildIdlePane();
    QWidget* buildSalePane();
    void refresh();
    void refreshLines();

    CustomerDisplayController& m_controller;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_thanksPane = nullptr;
    QWidget* m_idlePane = nullptr;
    QWidget* m_salePane = nullptr;
    CustomerAdLayer* m_idleAds = nullptr;
    CustomerAdLayer* m_saleAds = nullptr;

    QLabel* m_thanksCustomer = nullptr;
    QLabel* m_thanksInvoice = nullptr;
    QLabel* m_thanksTotal = nullptr;
    QLabel* m_welcome = nullptr;
    QLabel* m_saleTitle = nullptr;
    QLabel* m_saleTotal = nullptr;
    QScrollArea* m_lineScroll = nullptr;
    QVBoxLayout* m_lineColumn = nullptr;
};
