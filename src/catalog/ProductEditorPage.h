/*
 * Ties the editor's widgets to the controller they are built from. Input reaches the draft in one
 * of two ways: names, values and SKUs hand a small change to edit(), while prices, new groups and
 * removals are controller calls. Group and option widgets are addressed by their index in the
 * draft's lists, so they stay valid just as long as those lists keep their order.
 */
#pragma once

#include "catalog/PriceCalculator.h"
#include "catalog/ProductNamed.h"

#include <QSet>
#include <QWidget>

#include <functional>

struct ProductDraft;
class DeferredRebuild;
class ProductsController;
class OrbelSelect;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

// The product editor: one scrolling page of five numbered sections that
// edits the screen's draft in place and saves from its header or, for a new
// product, from the continuation buttons of its last section.
class ProductEditorPage : public QWidget
{
    Q_OBJECT
public:
    ProductEditorPage(ProductsController& controller, QWidget* parent = nullptr);
    ~ProductEditorPage() override;

    // A file chooser for pictures; tests answer it without a dialog.
    using FileChooser = std::function<QString(QWidget* parent)>;
    // Static, so one chooser serves the editor pages of the whole process.
    static void setFileChooser(FileChooser chooser);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildForm();
    QWidget* buildBasics(QWidget* parent);
    QWidget* buildStock(QWidget* parent);
    QWidget* buildPrices(QWidget* parent);
    QWidget* buildExtras(QWidget* parent);
    QWidget* buildContinue(QWidget* parent);
    QWidget* namedPicker(const QString& title, const QString& objectName, const QList<ProductNamed>& items,
                         const QString& empty, qint64 selection, std::function<void(qint64)> write, QWidget* parent);
    // The member pointer names the id set of the draft that this control stands for.
    QWidget* multiSelect(const QString& title, const QString& objectName, const QList<ProductNamed>& items,
                         const QString& empty, QSet<qint64> ProductDraft::*member, QWidget* parent);
    // Both indices travel on to recalculatePrices(), which uses them to tell whose price was
    // typed.
    QWidget* priceFields(const QString& objectName, int groupIndex, int variantIndex, QWidget* parent);
    QWidget* variationEditor(QWidget* parent);
    QWidget* variationGroupCard(int groupIndex, QWidget* parent);
    QWidget* variationRow(int groupIndex, int variantIndex, bool allowCustomName, QWidget* parent);
    QLineEdit* textField(const QString& objectName, const QString& placeholder, const QString& value,
                         std::function<void(const QString&)> write, QWidget* parent);
    QCheckBox* toggle(const QString& title, const QString& objectName, bool value, std::function<void(bool)> write,
                      QWidget* parent);
    // Callers pass lambdas that capture by reference, so the change must run before edit() returns
    // and must not be stored.
    void edit(const std::function<void(ProductDraft&)>& change);
    void pickImage(int groupIndex, int variantIndex);
    void sync();
    void rebuildDynamic();
    QString structureKey() const;

    // Held by reference: the controller has to outlive the page.
    ProductsController& m_controller;
    QLabel* m_title = nullptr;
    QLabel* m_banner = nullptr;
    QPushButton* m_save = nullptr;
    QVBoxLayout* m_formColumn = nullptr;
    QWidget* m_basics = nullptr;
    QWidget* m_stock = nullptr;
    QWidget* m_prices = nullptr;
    QWidget* m_continue = nullptr;
    QWidget* m_alertField = nullptr;
    QWidget* m_picture = nullptr;
    QString m_structure;
    DeferredRebuild* m_rebuild = nullptr;
    bool m_syncing = false;
    bool m_rebuildQueued = false;
};
