#pragma once

#include <QWidget>

class AppNav;
class ContactsController;
class QFrame;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The right-hand pane of the contacts section: the selected contact's
// header card with its debt banner and "Editar", the two due boxes, the
// PIN card (masked until revealed), the linked invoices (a click opens the
// sale in "Ventas") and the facts; a placeholder while nothing is selected.
// Redrawn from the controller whenever the selection or the profile moves.
class ContactsDetailPane : public QWidget
{
    Q_OBJECT
public:
    ContactsDetailPane(ContactsController& controller, AppNav& nav, QWidget* parent = nullptr);
    ~ContactsDetailPane() override;

    void applyPalette();

private:
    void rebuild();
    QFrame* card(QWidget* parent, int radius = 16);
    QWidget* buildHeaderCard(QWidget* parent);
    QWidget* buildDues(QWidget* parent);
    QWidget* buildPinCard(QWidget* parent);
    QWidget* buildInvoicesCard(QWidget* parent);
    QWidget* buildFactsCard(QWidget* parent);

    ContactsController& m_vm;
    AppNav& m_nav;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_placeholder = nullptr;
    QScrollArea* m_scroll = nullptr;
    bool m_dark = false;
};
