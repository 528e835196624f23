#pragma once

#include "ui/OrbelSheet.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QPair>

#include <optional>

class AuthSession;
class CounterController;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
struct POSPaymentMethod;

// The split payment of one sale: several payment lines of the location's
// methods, quick cash amounts, and the change handed back with its methods.
// Everything is the controller's; the sheet keeps no copies. Confirming
// (also Return) closes it and submits a final sale.
class MultiplePaySheet : public OrbelSheet
{
    Q_OBJECT
public:
    MultiplePaySheet(CounterController& pos, AuthSession& session, QWidget* parent = nullptr);
    ~MultiplePaySheet() override;

    struct Tender {
        QString label;
        double value = 0;
    };
    // "Exacto" then the notes 20, 50, 100, 200 further than 0.02 from the total.
    static QList<Tender> cashTenders(double grandTotal);
    static bool isCashCode(const QString& code);
    static QString paySymbol(const QString& code);
    static QColor paymentColor(const QString& code);
    // The fill of the progress bar, 0..1.
    static double progressFraction(double paidTotal, double grandTotal);

    bool isReady() const;
    // The location's methods, or cash alone without a location.
    QList<POSPaymentMethod> methods() const;
    // Commits a focused amount field, then confirms.
    void confirm();
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildRows();
    // A typed amount that was not taken: the sheet says why and keeps the
    // text selected for another try; confirming stops there.
    void refuseAmount(QLineEdit* field, const QString& why);

    CounterController& m_pos;
    AuthSession& m_session;
    QLineEdit* m_refused = nullptr;
    QLabel* m_branch = nullptr;
    QLabel* m_statTotal = nullptr;
    QLabel* m_statPaid = nullptr;
    QLabel* m_statThirdTitle = nullptr;
    QLabel* m_statThird = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_readyCaption = nullptr;
    QLabel* m_readyAmount = nullptr;
    QLabel* m_statusLabel = nullptr;
    QGridLayout* m_methodGrid = nullptr;
    QWidget* m_changeSection = nullptr;
    QLabel* m_changeAmount = nullptr;
    QGridLayout* m_changeGrid = nullptr;
    QVBoxLayout* m_changeRows = nullptr;
    QLabel* m_changeClosingTitle = nullptr;
    QLabel* m_changeClosingAmount = nullptr;
    QLabel* m_linesCaption = nullptr;
    QVBoxLayout* m_lineRows = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_coverCaption = nullptr;
    QLabel* m_coverAmount = nullptr;
    QPushButton* m_confirm = nullptr;
    QString m_rowsKey;
    QHash<QUuid, QLineEdit*> m_amountFields;
    QHash<QUuid, QLineEdit*> m_changeFields;
};
