#pragma once

#include <QPointer>
#include <QWidget>

class AuthSession;
class CounterController;
class OrbelSelect;
class QAbstractButton;
class QColor;
class QLabel;
class QLineEdit;

// The counter's payment bar: the sale discount and tax, the outbox note and
// the grand total above; the clear, draft, quote, hold, card, Yappy, last
// sale, split and cash buttons below. Discount and tax go straight to the
// counter's controller; the buttons are the screen's to answer.
class POSPaymentBar : public QWidget
{
    Q_OBJECT

public:
    POSPaymentBar(AuthSession& session, CounterController& pos, QWidget* parent = nullptr);

    // The Spanish discount readout ("−$1.50"), empty at or below 0.001.
    static QString discountReadout(double invoiceDiscount);
    // A tax choice title: "%@ (%.2f%%)", or the name alone at rate 0.
    static QString taxTitle(const QString& name, double amount);
    // A button title as shown at this width: shortened below 980.
    static bool keepsTitle(const QString& title, double posWidth);

    // Shows the controller's sale at the counter's working width, online or not.
    void refresh(double posWidth, bool online);
    // The note beside the total: a sale being sent, the till offline, sales
    // still to reach the server.
    void refreshOutboxMark();
    // Every colour of the bar, mixed for the scheme now shown.
    void applyColors();
    // The discount typed and not yet left goes to the sale (a sale paid
    // from the keyboard is built from what the field shows).
    void commitTyped();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

Q_SIGNALS:
    void clearRequested();
    // "draft", "quotation" or "suspend".
    void submitRequested(const QString& kind);
    void cardRequested();
    void yappyRequested();
    void reprintRequested();
    void splitRequested();
    void cashRequested();

private:
    QAbstractButton* payChip(const QString& objectName, const QString& title, const QString& icon,
                             const QColor& color, bool ghost);
    static void tintChip(QAbstractButton* chip);

    AuthSession& m_session;
    QPointer<CounterController> m_pos;
    double m_posWidth = 1400;
    bool m_online = true;
    int m_appliedDark = -1;
    QWidget* m_adjustRow = nullptr;
    QWidget* m_buttonRow = nullptr;
    OrbelSelect* m_discountType = nullptr;
    QLineEdit* m_discountAmount = nullptr;
    // Typed since the field last went to the sale.
    bool m_discountTyped = false;
    OrbelSelect* m_taxPicker = nullptr;
    QLabel* m_discountReadout = nullptr;
    QLabel* m_grandTotal = nullptr;
    // Where the cashier looks: sales still to reach the server, and whether
    // the till is offline.
    QLabel* m_outboxMark = nullptr;
    QAbstractButton* m_clearButton = nullptr;
    QAbstractButton* m_draftButton = nullptr;
    QAbstractButton* m_quoteButton = nullptr;
    QAbstractButton* m_holdButton = nullptr;
    QAbstractButton* m_cardButton = nullptr;
    QAbstractButton* m_yappyButton = nullptr;
    QAbstractButton* m_lastButton = nullptr;
    QAbstractButton* m_multiButton = nullptr;
    QAbstractButton* m_cashButton = nullptr;
};
