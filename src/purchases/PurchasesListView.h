#pragma once

#include "purchases/PurchaseAccess.h"
#include "purchases/PurchasePayForm.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AuthSession;
class FilterLaunchButton;
class FilterSummaryStrip;
class PurchaseCreateView;
class PurchaseDetailPane;
class PurchasePaySheet;
class PurchasesController;
class PurchasesListModel;
class QLabel;
class QLineEdit;
class QListView;
class QMessageBox;
class QPushButton;
class QSplitter;
class QStackedWidget;

// The purchases section: the list with its totals, supplier search and
// filters on the left, the chosen purchase on the right; the payment sheet,
// the payment-deletion alert and the purchase editor laid over the screen.
// All data comes from the shell's controller.
class PurchasesListView : public QWidget
{
    Q_OBJECT
public:
    PurchasesListView(PurchasesController& controller, AuthSession& session, QWidget* parent = nullptr);
    ~PurchasesListView() override;

    const PurchaseAccess& access() const { return m_access; }
    QString countText() const;
    // The editor over the screen: a new purchase, or the chosen one.
    void openCreate();
    void openEdit();
    PurchaseCreateView* editor() const;
    void openFilters();
    void openNewPayment();
    void beginEditingPayment(const QJsonObject& payment);
    PurchasePaySheet* paySheet() const;
    // Asks to confirm the deletion of a payment ("Eliminar pago").
    void confirmDeletePayment(qint64 paymentId);
    QMessageBox* deleteAlert() const;
    const std::optional<qint64>& paymentPendingDelete() const { return m_paymentPendingDelete; }
    // A click on a reception option: the lock's refusal, or the change.
    void tapStatus(const QString& value);
    void reload();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The editor over the chosen purchase, from the copy at hand.
    void openEditor();
    QWidget* buildList();
    void refresh();
    void applyPalette();
    void showPaySheet();
    void closeEditor();
    static void fade(QWidget* editor, bool in);

    PurchasesController& m_vm;
    AuthSession& m_session;
    PurchaseAccess m_access;
    PurchasePayForm m_payForm;
    std::optional<qint64> m_paymentPendingDelete;
    QSplitter* m_split = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_loading = nullptr;
    FilterLaunchButton* m_filterButton = nullptr;
    FilterSummaryStrip* m_totals = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_error = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_listPage = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_empty = nullptr;
    PurchasesListModel* m_model = nullptr;
    PurchaseDetailPane* m_detail = nullptr;
    QPointer<PurchaseCreateView> m_editor;
    // The purchase the open editor changes; none for a new one.
    std::optional<qint64> m_editedId;
    // "Editar compra" waits for the server's current copy.
    bool m_awaitingCopy = false;
    QPointer<PurchasePaySheet> m_paySheet;
    QPointer<QMessageBox> m_deleteAlert;
};
