#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class RootController;

// The page that takes the whole window while the signed-in account's
// database cannot be opened: the reason, and "Reintentar". Nothing else of
// the program is reachable, so no sale can go where it would be lost.
class StoreUnavailableView : public QWidget
{
    Q_OBJECT
public:
    explicit StoreUnavailableView(RootController& root, QWidget* parent = nullptr);

private:
    void retry();

    RootController& m_root;
    QLabel* m_reason = nullptr;
    QPushButton* m_retry = nullptr;
};
