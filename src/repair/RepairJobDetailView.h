#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class RepairActionSheet;
class RepairCard;
class RepairJobDetailController;
class RepairPayButton;
class RepairJobPrinter;
class RepairPhotoLightbox;
class RepairSignatureSheet;

// The page of one job sheet in the repair hub: the toolbar (title, status,
// error line and actions), the sync banner, and the cards in one scrolling
// column, with the status, comment and signature sheets and the photo
// lightbox attached. Thin: every value and action is the controller's; the
// hub keeps both and hands the controller each selected job.
class RepairJobDetailView : public QWidget
{
    Q_OBJECT
public:
    explicit RepairJobDetailView(RepairJobDetailController& controller, QWidget* parent = nullptr);
    ~RepairJobDetailView() override;

    RepairJobDetailController& controller() const { return m_controller; }
    RepairActionSheet* statusSheet() const;
    RepairActionSheet* commentSheet() const;
    RepairSignatureSheet* signatureSheet() const;
    RepairPhotoLightbox* lightbox() const { return m_lightbox; }

    static QColor toolbarBackground(bool dark);
    // The banner's green, orange and red, deep enough to read on the light
    // scheme and bright on the dark one.
    static QColor phaseColor(int phase, bool dark);

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildToolbar();
    QWidget* buildBanner(QWidget* parent);
    // Places for the cards and the print built apart from this page: each
    // gives the widget (nullptr while there is none).
    QWidget* buildPanicCard(QWidget* parent);
    QWidget* buildInvoiceCard(QWidget* parent);
    QWidget* buildMediaCard(QWidget* parent);
    QWidget* buildSignatureBlock(QWidget* parent);
    void printJob();

    void rebuildCards();
    void refresh();
    void refreshToolbar();
    void refreshBanner();
    void refreshSheets();
    void applyPalette();

    RepairJobDetailController& m_controller;
    QWidget* m_toolbar = nullptr;
    QLabel* m_number = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_error = nullptr;
    // Where the last print went when it became a PDF (shown when no error is).
    QString m_printNotice;
    RepairPayButton* m_edit = nullptr;
    RepairPayButton* m_viewInvoice = nullptr;
    RepairPayButton* m_newInvoice = nullptr;
    RepairPayButton* m_statusButton = nullptr;
    RepairPayButton* m_comment = nullptr;
    RepairPayButton* m_signature = nullptr;
    RepairPayButton* m_print = nullptr;

    QWidget* m_banner = nullptr;
    QLabel* m_bannerIcon = nullptr;
    QLabel* m_bannerTitle = nullptr;
    QLabel* m_bannerReason = nullptr;
    QLabel* m_bannerAttempts = nullptr;
    RepairPayButton* m_retry = nullptr;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_overviewHost = nullptr;
    RepairCard* m_activity = nullptr;
    RepairCard* m_customer = nullptr;
    RepairCard* m_device = nullptr;
    RepairCard* m_diagnosis = nullptr;
    RepairCard* m_checklist = nullptr;
    RepairCard* m_additional = nullptr;
    QPointer<QWidget> m_additionalGrid;
    RepairCard* m_parts = nullptr;
    RepairCard* m_invoices = nullptr;
    RepairCard* m_media = nullptr;

    QPointer<RepairActionSheet> m_statusSheet;
    QPointer<RepairActionSheet> m_commentSheet;
    QPointer<RepairSignatureSheet> m_signatureSheet;
    RepairPhotoLightbox* m_lightbox = nullptr;
    RepairJobPrinter* m_printer = nullptr;
};
