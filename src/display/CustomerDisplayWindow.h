#pragma once

#include <QWidget>

class CustomerDisplayView;

// The top-level window facing the customer. Closing it is reported (the host
// turns the display setting off); the window itself is only hidden and kept
// for the next open.
class CustomerDisplayWindow : public QWidget
{
    Q_OBJECT

public:
    explicit CustomerDisplayWindow(CustomerDisplayView* view);
    ~CustomerDisplayWindow() override;

    CustomerDisplayView* view() const { return m_view; }

Q_SIGNALS:
    // The window was closed (by the user, or by the program quitting).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CustomerDisplayView* m_view = nullptr;
};
