/*
 * Declares the label printing widget, which keeps a controller and the pointers to its own
 * controls. Callers reach the controller and the search field through two accessors, while
 * everything else stays private. The show and event-filter overrides are where Qt's events come
 * in. The private functions return nothing, so their results can only show in the state and
 * controls they change.
 */
#pragma once

#include <QWidget>

// Only pointers and references to these types appear here, so declarations are enough. A caller
// that uses what controller() or searchField() returns includes the full header itself.
class Code39BarView;
class ProductLabelPrintController;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListView;
class QStandardItemModel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QVBoxLayout;

// "Imprimir etiquetas": find products by name or scanned code, queue their
// labels with copies, choose the fields, preview and print them all in one
// job on the label printer. Its rules live in ProductLabelPrintController.
class ProductLabelPrintView : public QWidget
{
    Q_OBJECT
public:
    explicit ProductLabelPrintView(QWidget* parent = nullptr);

    ProductLabelPrintController& controller() const { return *m_controller; }
    QLineEdit* searchField() const { return m_search; }

protected:
    void showEvent(QShowEvent* event) override;
    // Qt calls this only for objects that had the view installed as their filter, and before they
    // see the event. Returning true keeps the event from them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrangeChips(bool twoRows);
    void sync();
    void syncCatalog();
    void syncQueue();
    void syncPreview();

    // Has no default, unlike the other pointers, so the constructor must set it before
    // controller() dereferences it.
    ProductLabelPrintController* m_controller;
    bool m_opened = false;
    QLabel* m_badge = nullptr;
    QLabel* m_banner = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_resultCount = nullptr;
    QPushButton* m_addVisible = nullptr;
    QStandardItemModel* m_resultsModel = nullptr;
    QListView* m_results = nullptr;
    QStackedWidget* m_queueStack = nullptr;
    QLabel* m_missing = nullptr;
    QWidget* m_queueRows = nullptr;
    QVBoxLayout* m_queueLayout = nullptr;
    QList<QPushButton*> m_chips;
    QGridLayout* m_chipGrid = nullptr;
    bool m_chipsInTwoRows = false;
    QSpinBox* m_copiesDefault = nullptr;
    QLabel* m_destination = nullptr;
    QLabel* m_noPreview = nullptr;
    QWidget* m_preview = nullptr;
    QLabel* m_previewName = nullptr;
    QLabel* m_previewSku = nullptr;
    Code39BarView* m_previewBars = nullptr;
    QLabel* m_previewCode = nullptr;
    QLabel* m_previewPrice = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_print = nullptr;
};
