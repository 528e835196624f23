#pragma once

#include "printing/InvoiceSale.h"
#include "ui/OrbelSheet.h"

#include <QHash>
#include <QJsonObject>
#include <QUuid>

#include <optional>

class AuthSession;
class InvoiceEditController;
class OrbelSelect;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The payments editor sheet of one sale (window-modal): a header with the
// sale's number, Cancel and Save and three running totals, then the
// payments pane with the change-return card. Closes itself after a save
// that was not refused; saved() carries the sale's new record.
class InvoiceEditView : public OrbelSheet
{
    Q_OBJECT
public:
    InvoiceEditView(const InvoiceSale& sale, const QJsonObject& detail, const std::optional<QString>& token,
                    AuthSession& session, QWidget* parent = nullptr);
    ~InvoiceEditView() override;

    InvoiceEditController* controller() const { return m_vm; }

    static QString methodTitle(const QString& code);
    static QString methodIcon(const QString& code);
    static QColor methodColor(const QString& code);

Q_SIGNALS:
    void saved(const QJsonObject& record, bool queuedAfterFailure);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader();
    void buildPane();
    void rebuildRows();
    void rebuildChange();
    void refresh();
    QWidget* paymentRow(const QUuid& id);
    QWidget* changeCard();
    QStringList offeredMethods() const;
    OrbelSelect* methodPicker(const QString& method, QWidget* parent) const;
    QString structure() const;
    QString changeStructure() const;

    InvoiceEditController* m_vm = nullptr;
    AuthSession& m_session;
    QLabel* m_error = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_statTotal = nullptr;
    QLabel* m_statPaid = nullptr;
    QLabel* m_statPending = nullptr;
    QLabel* m_tileAccount = nullptr;
    QLabel* m_tileReceived = nullptr;
    QLabel* m_tileThirdTitle = nullptr;
    QLabel* m_tileThird = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_changeTotal = nullptr;
    QLabel* m_changeFooter = nullptr;
    QHash<QUuid, QLineEdit*> m_changeAmounts;
    QString m_structure;
    QString m_changeStructure;
    QVBoxLayout* m_changeSlot = nullptr;
};
