#pragma once

#include "ui/ContactDraft.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

class AppNav;
class AuthSession;
class CartLineEditor;
class ContactEditorSheet;
class FiscalQueueSheet;
class CounterController;
class MultiplePaySheet;
class OrbelSelect;
class PanicUSBMonitor;
class POSCartArea;
class POSCatalogPane;
class POSPaymentBar;
class SheetBackdrop;
class POSRepairDesk;
class POSUSBStrip;
class ParkedSalesSheet;
class QAbstractButton;
class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;
class VariationPickSheet;
class YappyPhoneSheet;
class YappyWaitingSheet;

// The counter screen: customer and product search, desk switch and reference
// pickers, the repair desk with its USB strip, the cart, the catalogue grid,
// the payment bar, the message banner and the clear-cart card, and the
// sheets of the counter. It keeps no sale state: everything is read from the
// shell's CounterController (which outlives it) and every choice is written
// back there. Sheets are window-modal dialogs that follow the controller's
// and the screen's flags both ways.
class POSView : public QWidget
{
    Q_OBJECT

public:
    POSView(AuthSession& session, AppNav& nav, CounterController& pos, QWidget* parent = nullptr);
    ~POSView() override;

    // Inset and pane widths of the working area `w` pixels wide.
    struct PaneWidths {
        int inset = 12;
        double left = 0;
        double right = 0;
    };
    static PaneWidths paneWidths(double w, double posWidth);
    // The decimal digits of a typed phone number (any script), as ASCII.
    static QString yappyDigits(const QString& phone);

    CounterController& pos() const;
    AuthSession& session() const { return m_session; }
    double posWidth() const { return m_posWidth; }
    bool online() const { return m_online; }
    PanicUSBMonitor* usbMonitor() const { return m_usb; }

    bool confirmCancel() const { return m_confirmCancel; }
    void setConfirmCancel(bool show);
    bool showContact() const { return m_showContact; }
    void setShowContact(bool show);
    const ContactDraft& contactDraft() const { return m_contactDraft; }
    bool contactBusy() const { return m_contactBusy; }
    bool showYappyPhone() const { return m_showYappyPhone; }
    void setShowYappyPhone(bool show);
    QString yappyPhone() const { return m_yappyPhone; }
    void setYappyPhone(const QString& phone);
    bool showParked() const { return m_showParked; }
    void setShowParked(bool show);
    bool productSearching() const { return m_productSearching; }

    // The sheets shown now (null when closed).
    CartLineEditor* lineEditor() const;
    ContactEditorSheet* contactSheet() const;
    YappyPhoneSheet* yappyPhoneSheet() const;
    YappyWaitingSheet* yappyWaitingSheet() const;
    ParkedSalesSheet* parkedSheet() const;
    VariationPickSheet* variationSheet() const;
    MultiplePaySheet* multiplePaySheet() const;

    // ---- actions of the screen's controls ----
    void clearPressed();
    void cashPressed();
    void cardPressed();
    void submitKind(const QString& kind);
    void yappyPressed();
    void splitPressed();
    void reprintLast();
    // The Yappy phone sheet's Continue.
    void continueYappy();
    // The contact editor's Save.
    void saveContact();
    void openNewContact();
    void openEditContact();
    // The product field's live search and its Return.
    void searchProductsLive();
    void handleProductSubmit();
    void focusProductField();
    // Once the current event is done: the scan field takes the keyboard back
    // unless a sheet or the clear-cart confirmation still holds it, so a
    // scanner never types into a button or a closed sheet.
    void returnFocusToScan();

Q_SIGNALS:
    // The screen's own flags (the controller announces its own).
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A field of the counter being typed in (the sale discount, a cart
    // quantity) goes to the sale before a payment builds it.
    void commitTypedFields();
    // construction
    void build();
    QWidget* buildLeftPane();
    QWidget* buildCustomerField();
    QWidget* buildProductField();
    QWidget* buildPickersRow();
    void buildOverlays();
    // refresh
    // Every colour of the screen's own parts mixed for the scheme: run when
    // it is built and again when the scheme changes while it is open.
    void applyColors();
    void colourBanner();
    void colourDeskChips();
    void colourCustomerRow(QAbstractButton* row);
    void refreshAll();
    void refreshCart();
    void refreshCatalog();
    void refreshCustomer();
    void refreshPickers();
    void arrangePickers();
    void refreshRepair();
    void refreshBottomBar();
    void refreshOutboxMark();
    void refreshBanner();
    void refreshConfirm();
    void refreshProductTrailing();
    void layoutOverlays();
    void measure(double workingWidth);
    // sheets
    void syncSheets();
    void syncLineEditor();
    void syncVariation();
    void syncYappyWaiting();
    void syncFiscalQueue();
    void syncMultiplePay();
    // handlers
    void appeared();
    void syncPOSUSBMonitor();
    void onSignatureChanged();
    void onTaxChanged();
    void consumePOSEdit();
    void consumeRepairSeed();
    void onStatusChanged();
    void publishIfChanged();

    AuthSession& m_session;
    AppNav& m_nav;
    // The shell's controller outlives the screen.
    QPointer<CounterController> m_pos;
    PanicUSBMonitor* m_usb = nullptr;

    // screen state
    bool m_online = true;
    bool m_showContact = false;
    ContactDraft m_contactDraft;
    bool m_contactBusy = false;
    bool m_showYappyPhone = false;
    QString m_yappyPhone;
    bool m_confirmCancel = false;
    bool m_showParked = false;
    double m_posWidth = 1400;
    bool m_productSearching = false;
    quint64 m_productSearchGeneration = 0;
    QTimer* m_productDebounce = nullptr;
    QTimer* m_customerDebounce = nullptr;
    qint64 m_lastTax = 0;
    QString m_lastLinkedDevice;
    QString m_lastPublishKey;
    bool m_lastDeskRepair = false;
    bool m_appearedOnce = false;
    bool m_cartHadLines = false;
    // The scheme the colours were last mixed for (-1: not yet).
    int m_appliedDark = -1;
    bool m_wasSubmitting = false;

    // widgets
    QWidget* m_main = nullptr;
    QWidget* m_working = nullptr;
    QHBoxLayout* m_workingLayout = nullptr;
    QWidget* m_leftPane = nullptr;
    POSCatalogPane* m_catalogPane = nullptr;
    QWidget* m_customerField = nullptr;
    QLabel* m_customerIcon = nullptr;
    QLineEdit* m_customerEdit = nullptr;
    QPushButton* m_newCustomer = nullptr;
    QPushButton* m_editCustomer = nullptr;
    QFrame* m_customerDropdown = nullptr;
    QLabel* m_customerPeople = nullptr;
    QLabel* m_customerCount = nullptr;
    QVBoxLayout* m_customerRows = nullptr;
    QWidget* m_productFrame = nullptr;
    QLabel* m_productBarcode = nullptr;
    QLineEdit* m_productEdit = nullptr;
    QToolButton* m_productClear = nullptr;
    QLabel* m_productGlass = nullptr;
    QStackedWidget* m_productTrailing = nullptr;
    QWidget* m_pickersRow = nullptr;
    // The pickers row's two lines: what does not fit the first at its full
    // width goes to the second, where the pickers shrink and elide if needed.
    QHBoxLayout* m_pickerLines[2] = {nullptr, nullptr};
    QList<QWidget*> m_pickerItems;
    QWidget* m_deskSwitch = nullptr;
    QPushButton* m_saleChip = nullptr;
    QPushButton* m_repairChip = nullptr;
    OrbelSelect* m_agentPicker = nullptr;
    OrbelSelect* m_tosPicker = nullptr;
    OrbelSelect* m_tablePicker = nullptr;
    OrbelSelect* m_staffPicker = nullptr;
    QScrollArea* m_workScroll = nullptr;
    POSUSBStrip* m_usbStrip = nullptr;
    POSRepairDesk* m_repairDesk = nullptr;
    POSCartArea* m_cartArea = nullptr;
    QPushButton* m_heldButton = nullptr;
    QPushButton* m_fiscalQueueButton = nullptr;
    POSPaymentBar* m_bottomBar = nullptr;
    // overlays
    QWidget* m_bannerLayer = nullptr;
    QFrame* m_banner = nullptr;
    QLabel* m_bannerIcon = nullptr;
    QLabel* m_bannerText = nullptr;
    QToolButton* m_bannerClose = nullptr;
    bool m_bannerIsError = false;
    SheetBackdrop* m_confirmLayer = nullptr;
    QWidget* m_loadingInline = nullptr;
    // The customer result marked by the arrow keys (-1: none).
    int m_customerCurrent = -1;
    QFrame* m_confirmCard = nullptr;
    QLabel* m_confirmTrash = nullptr;
    QLabel* m_confirmText = nullptr;
    QPushButton* m_keepSelling = nullptr;
    QPushButton* m_confirmEmpty = nullptr;
    // sheets
    QPointer<CartLineEditor> m_lineEditor;
    QPointer<ContactEditorSheet> m_contactSheet;
    QPointer<YappyPhoneSheet> m_yappyPhoneSheet;
    QPointer<YappyWaitingSheet> m_yappyWaitingSheet;
    QPointer<ParkedSalesSheet> m_parkedSheet;
    QPointer<VariationPickSheet> m_variationSheet;
    QPointer<MultiplePaySheet> m_multiplePaySheet;
    QPointer<FiscalQueueSheet> m_fiscalQueueSheet;
};
