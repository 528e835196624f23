#pragma once

#include <QWidget>

class PrintStationController;
class QLabel;
class QStackedWidget;

// The print station: this machine's printers, papers and copies per role,
// the after-sale switches and the cash drawer. Every control writes the
// shared print settings, which the controller stores at once.
class PrintSettingsView : public QWidget {
    Q_OBJECT

public:
    explicit PrintSettingsView(QWidget* parent = nullptr);
    ~PrintSettingsView() override;

    PrintStationController& controller() const { return *m_controller; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildTabBar();
    QWidget* invoicePane();
    QWidget* labelPane();
    QWidget* fiscalPane();
    QWidget* repairPane();
    QWidget* displayPane();
    QWidget* cashPane();

    PrintStationController* m_controller = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_note = nullptr;
};
