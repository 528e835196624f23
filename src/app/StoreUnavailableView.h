#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QWidget;
class RootController;

// The page that takes the whole window while the signed-in account's
// database cannot be opened: the reason, and "Reintentar" (a keyring that
// cannot be read now, locked or not answering, is said as such). When the cause is
// the copy itself (its key is gone, or it does not open), the page says so
// and offers to set that copy aside untouched and start the account afresh,
// after saying how many unsent items stay in it. Nothing else of the program
// is reachable, so no sale can go where it would be lost.
class StoreUnavailableView : public QWidget
{
    Q_OBJECT
public:
    explicit StoreUnavailableView(RootController& root, QWidget* parent = nullptr);

private:
    void retry();
    void refreshExplanation();
    void askToSetAside();
    void setAside();

    RootController& m_root;
    QLabel* m_reason = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_explanation = nullptr;
    QPushButton* m_setAside = nullptr;
    QWidget* m_confirm = nullptr;
    QLabel* m_confirmText = nullptr;
    QPushButton* m_confirmButton = nullptr;
};
