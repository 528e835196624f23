#pragma once

#include <QDialog>
#include <QPointer>

class FiscalIssuer;
class FiscalWaitSheetController;
class QFrame;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The window-modal sheet that follows the fiscal document of a sale: phase,
// details, the open queue and the offline banner, with "Seguir vendiendo",
// "Reintentar" and "Listo"/"Ocultar". Draws FiscalWaitSheetController;
// follows the issuer's showWait flag (closes itself when it drops, and drops
// it when the sheet is closed any other way).
class FiscalWaitSheet : public QDialog
{
    Q_OBJECT

public:
    explicit FiscalWaitSheet(FiscalIssuer* issuer, QWidget* parent = nullptr);
    ~FiscalWaitSheet() override;

    FiscalWaitSheetController* controller() const { return m_controller; }

public Q_SLOTS:
    void done(int result) override;

Q_SIGNALS:
    // After "Seguir vendiendo" or the closing button (the presenter's onClose).
    void closed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();
    void applyColors();
    QWidget* detailRow(const QString& objectName, QLabel** valueLabel, bool emphasize);

    FiscalWaitSheetController* m_controller;
    // A process-wide singleton; QPointer only guards shutdown order.
    QPointer<FiscalIssuer> m_issuer;

    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    QFrame* m_badge = nullptr;
    QLabel* m_badgeCount = nullptr;
    QFrame* m_offlineBanner = nullptr;
    QStackedWidget* m_sign = nullptr;
    QLabel* m_symbol = nullptr;
    QWidget* m_signCircle = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_invoice = nullptr;
    QLabel* m_contact = nullptr;
    QLabel* m_pill = nullptr;
    QFrame* m_detailCard = nullptr;
    QList<QWidget*> m_detailRows;
    QList<QFrame*> m_dividers;
    QList<QLabel*> m_detailValues;
    QWidget* m_queueBlock = nullptr;
    QListView* m_queueList = nullptr;
    QFrame* m_footer = nullptr;
    QPushButton* m_continueButton = nullptr;
    QPushButton* m_retryButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};
