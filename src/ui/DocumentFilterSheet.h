#pragma once

#include "NamedRef.h"
#include "OrbelSheet.h"

#include <QList>

class QLabel;
class QPushButton;
class QToolButton;
class OrbelCalendarField;
class OrbelSelect;
struct DocumentFilters;

// The sheet in which a list's DocumentFilters are edited. Every control
// writes straight into the caller's filters (filtersEdited() follows each
// change); the list reloads only on applied() or cleared().
// "Aplicar" (or Return) emits applied() then closes; "Limpiar" resets the
// filters, emits cleared() and stays open; the close button just closes.
class DocumentFilterSheet : public OrbelSheet {
    Q_OBJECT
public:
    enum class Kind { sales, purchases, expenses };

    // `filters` must outlive the sheet (it is the list controller's).
    DocumentFilterSheet(Kind kind, DocumentFilters* filters, const QList<NamedRef>& locations,
                        QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    static QStringList ranges();
    // The titles of the cards shown, in order.
    QStringList cardTitles() const;

Q_SIGNALS:
    void applied();
    void cleared();
    void filtersEdited();

private:
    void retranslate();
    void syncFromFilters();
    void edited();
    QWidget* addCard(const QString& title, const QString& icon, QWidget* content);

    Kind m_kind;
    DocumentFilters* m_filters;
    QLabel* m_title = nullptr;
    QLabel* m_badge = nullptr;
    QList<QWidget*> m_cards;
    OrbelSelect* m_period = nullptr;
    OrbelSelect* m_payment = nullptr;
    OrbelSelect* m_location = nullptr;
    OrbelSelect* m_purchaseStatus = nullptr;
    OrbelSelect* m_shipping = nullptr;
    OrbelSelect* m_origin = nullptr;
    QWidget* m_customDates = nullptr;
    OrbelCalendarField* m_from = nullptr;
    OrbelCalendarField* m_to = nullptr;
};
