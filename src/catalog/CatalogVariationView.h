#pragma once

#include <QPointer>
#include <QWidget>

class AuthSession;
class CatalogVariationController;
class QDialog;
class QLabel;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;

// "Variaciones": the server's variation templates and a sheet to create,
// change or delete one. Its rules live in CatalogVariationController.
class CatalogVariationView : public QWidget
{
    Q_OBJECT
public:
    explicit CatalogVariationView(AuthSession& session, QWidget* parent = nullptr);
    ~CatalogVariationView() override;

    CatalogVariationController& controller() const { return *m_controller; }
    QTreeView* table() const { return m_table; }
    QDialog* editor() const { return m_editor; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    QDialog* buildEditor();

    CatalogVariationController* m_controller;
    bool m_loaded = false;
    QLabel* m_note = nullptr;
    QLabel* m_error = nullptr;
    QStandardItemModel* m_model = nullptr;
    QTreeView* m_table = nullptr;
    QPointer<QDialog> m_editor;
};
