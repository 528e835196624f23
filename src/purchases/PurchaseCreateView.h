#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AuthSession;
class MobilePhotoUploadPanel;
class ContactEditorSheet;
class OrbelCalendarField;
class OrbelSelect;
class PurchaseEditorModel;
class PurchaseLinesModel;
class QBoxLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTableView;
class QVBoxLayout;

// The purchase editor laid over the purchases screen: header bar, supplier
// and reception, products, discount and tax, shipping and notes, payments.
// Built once; a change of width across 760 or 920 points only rearranges
// it, so an edit in progress stays. Its state and rules are the
// PurchaseEditorModel's; `done` closes it (after a save, or "Cerrar").
class PurchaseCreateView : public QWidget
{
    Q_OBJECT
public:
    PurchaseCreateView(AuthSession& session, std::optional<QJsonObject> editingPurchase, QWidget* parent = nullptr);
    ~PurchaseCreateView() override;

    PurchaseEditorModel& model() const { return *m_model; }
    // Measures the width, reads the local lists and seeds an edited purchase.
    void start();
    // The arrangement in use: grid columns (1, 2 or 3), whether the lines
    // are the table (else one card per line), whether cards 3 and 4 stand
    // side by side, whether payment rows are one line.
    int gridColumns() const { return m_gridColumns; }
    bool pairSideBySide() const;
    bool linesWide() const { return m_linesWide; }
    bool payRowsWide() const { return m_payRowsWide; }
    QTableView* linesTable() const { return m_table; }
    QListView* lineCards() const { return m_cards; }
    MobilePhotoUploadPanel* photoPanel() const { return m_photoPanel; }
    ContactEditorSheet* supplierSheet() const;

    static bool isNarrow(double width) { return width < 760; }
    static bool isWide(double width) { return width >= 920; }

Q_SIGNALS:
    void done();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildSupplierCard(QWidget* parent);
    QWidget* buildProductsCard(QWidget* parent);
    QWidget* buildTotalsCard(QWidget* parent);
    QWidget* buildShippingCard(QWidget* parent);
    QWidget* buildPaymentsCard(QWidget* parent);
    QWidget* sectionCard(const QString& num, const QString& title, const QString& subtitle, QWidget* parent,
                         QVBoxLayout*& content);
    QWidget* labeled(const QString& label, QWidget* field, QWidget* parent);

    void applyWidth();
    void syncHeader();
    void syncTotals();
    void syncSupplier();
    void syncSuppliers();
    void syncCatalog();
    void syncFields();
    void syncBranches();
    void syncPays();
    void syncLinesArea();
    // Shows the table or the cards; a field being typed in moves across
    // with its text, cursor and focus.
    void switchLines(bool wide);
    void syncSheet();
    void save();

    AuthSession& m_session;
    std::unique_ptr<PurchaseEditorModel> m_model;
    PurchaseLinesModel* m_lines = nullptr;
    int m_gridColumns = 3;
    bool m_linesWide = true;
    bool m_payRowsWide = true;

    QLabel* m_title = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_paidWord = nullptr;
    QPushButton* m_save = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_error = nullptr;

    QLineEdit* m_supplierField = nullptr;
    QWidget* m_chosen = nullptr;
    QLabel* m_chosenName = nullptr;
    QLabel* m_chosenMobile = nullptr;
    QWidget* m_results = nullptr;
    QVBoxLayout* m_resultRows = nullptr;
    QList<QPushButton*> m_chips;
    QGridLayout* m_grid = nullptr;
    QList<QWidget*> m_gridCells;
    OrbelSelect* m_branch = nullptr;
    OrbelCalendarField* m_date = nullptr;
    QLineEdit* m_ref = nullptr;
    QLineEdit* m_rate = nullptr;
    QLineEdit* m_term = nullptr;
    OrbelSelect* m_termType = nullptr;

    QLineEdit* m_productField = nullptr;
    QWidget* m_hits = nullptr;
    QVBoxLayout* m_hitRows = nullptr;
    QTableView* m_table = nullptr;
    QListView* m_cards = nullptr;
    QLabel* m_hint = nullptr;
    QWidget* m_summary = nullptr;
    QLabel* m_items = nullptr;
    QLabel* m_net = nullptr;

    QBoxLayout* m_pair = nullptr;
    OrbelSelect* m_discountType = nullptr;
    QLineEdit* m_discountAmount = nullptr;
    OrbelSelect* m_orderTax = nullptr;
    QLabel* m_subtotal = nullptr;
    QLabel* m_discountLine = nullptr;
    QLabel* m_taxLine = nullptr;
    QLabel* m_shippingLine = nullptr;
    QLabel* m_grandTotal = nullptr;
    QLineEdit* m_shippingDetails = nullptr;
    QLineEdit* m_shippingCharges = nullptr;
    QPlainTextEdit* m_notes = nullptr;

    QPushButton* m_payAll = nullptr;
    QLabel* m_noPays = nullptr;
    QWidget* m_payRows = nullptr;
    QVBoxLayout* m_payRowsLayout = nullptr;
    QLabel* m_paidLabel = nullptr;
    QLabel* m_dueLabel = nullptr;

    MobilePhotoUploadPanel* m_photoPanel = nullptr;
    QPointer<ContactEditorSheet> m_sheet;
};
