#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class AuthSession;
class OpeningStockController;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The opening stock of one product per location and variation, shown in
// place of the products list. Its rules live in OpeningStockController.
class OpeningStockEditor : public QWidget
{
    Q_OBJECT
public:
    OpeningStockEditor(AuthSession& session, qint64 productId, std::function<void()> onDone,
                       QWidget* parent = nullptr);

    OpeningStockController& controller() const { return *m_controller; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void buildCards();
    // Every text again in the language now chosen.
    void retranslate();

    OpeningStockController* m_controller;
    bool m_loaded = false;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_loadingText = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_save = nullptr;
    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_cards = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
    QList<QWidget*> m_cardWidgets;
    int m_builtFor = -1;
};
