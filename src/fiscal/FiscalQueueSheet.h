#pragma once

#include <QDialog>

class FiscalIssuer;
class FiscalQueueSheetController;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QWidget;

// The window-modal sheet that lists this Mac's fiscal documents and runs the
// queue by hand; a picked row opens in the wait sheet (the counter presents
// it). Draws FiscalQueueSheetController.
class FiscalQueueSheet : public QDialog
{
    Q_OBJECT

public:
    explicit FiscalQueueSheet(FiscalIssuer* issuer, QWidget* parent = nullptr);
    ~FiscalQueueSheet() override;

    FiscalQueueSheetController* controller() const { return m_controller; }

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();
    void applyColors();

    FiscalQueueSheetController* m_controller;
    FiscalIssuer* m_issuer;
    QWidget* m_header = nullptr;
    QLabel* m_subtitle = nullptr;
    QStackedWidget* m_content = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_processButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};
