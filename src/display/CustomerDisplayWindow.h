#pragma once

#include <QWidget>

class CustomerDisplayView;

// The top-level window facing the customer. Closing it turns the display
// setting off; the window itself is only hidden and kept for the next open.
class CustomerDisplayWindow : public QWidget
{
    Q_OBJECT

public:
    explicit CustomerDisplayWindow(CustomerDisplayView* view);
    ~CustomerDisplayWindow() override;

    CustomerDisplayView* view() const { return m_view; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CustomerDisplayView* m_view = nullptr;
};
