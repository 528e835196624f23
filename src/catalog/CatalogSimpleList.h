#pragma once

#include "catalog/CatalogRow.h"

#include <QPointer>
#include <QWidget>

class AuthSession;
class CatalogSimpleListController;
class QDialog;
class QLabel;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;

// A simple catalogue page of the products hub (units, categories, brands,
// warranties): the server's list as a table (categories as a two-level
// tree) and a sheet to create, change or delete an entry.
class CatalogSimpleList : public QWidget
{
    Q_OBJECT
public:
    CatalogSimpleList(AuthSession& session, CatalogKind kind, QWidget* parent = nullptr);
    ~CatalogSimpleList() override;

    CatalogSimpleListController& controller() const { return *m_controller; }
    QTreeView* table() const { return m_table; }
    // The form sheet while it is shown.
    QDialog* editor() const { return m_editor; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void rebuildRows();
    void syncEditor();
    QDialog* buildEditor();

    CatalogSimpleListController* m_controller;
    bool m_loaded = false;
    QLabel* m_note = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyText = nullptr;
    QStandardItemModel* m_model = nullptr;
    QTreeView* m_table = nullptr;
    QPointer<QDialog> m_editor;
    QList<CatalogRow> m_shownRows;
};
