#pragma once

#include "ui/OrbelSheet.h"

#include <QDateTime>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class YappyCountdownRing;

// What the cashier sees while a Yappy payment waits for the customer: the
// outcome (pending with a five-minute countdown, rejected, error), the
// controller's message, the invoice and the Yappy order number. Its one
// button asks the presenter to close it; closing cancels nothing.
class YappyWaitingSheet : public OrbelSheet
{
    Q_OBJECT
public:
    explicit YappyWaitingSheet(QWidget* parent = nullptr);
    ~YappyWaitingSheet() override;

    static constexpr int kCountdownSeconds = 300;
    enum class Kind { pending, rejected, error, other };
    static Kind kindOf(const QString& outcome);
    // "%d:%02d" of the whole seconds left (0:00 at or past the end).
    static QString countdownText(double remainingSeconds);

    void setValues(const QString& order, const QString& invoice, const QString& status, const QString& outcome);
    QDateTime expiresAt() const { return m_expiresAt; }
    // Draws the countdown as it stands at `now` (the ticker calls it).
    void tick(const QDateTime& now);
    QString countdownShown() const;
    Kind kind() const { return m_kind; }

Q_SIGNALS:
    void closeRequested();

private:
    QDateTime m_expiresAt;
    Kind m_kind = Kind::pending;
    QLabel* m_badge = nullptr;
    QStackedWidget* m_visual = nullptr;
    YappyCountdownRing* m_ring = nullptr;
    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_invoice = nullptr;
    QLabel* m_order = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_note = nullptr;
    QTimer* m_ticker = nullptr;
};
