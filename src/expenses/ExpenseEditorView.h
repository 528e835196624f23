#pragma once

#include <QWidget>

#include <optional>

class AuthSession;
class ExpenseEditorController;
class OrbelCalendarField;
class OrbelSelect;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct RemoteExpense;

// The expense editor form: header bar with "Cerrar" and "Guardar", four
// numbered cards over the editor's state. done() closes it (after a save or
// "Cerrar"); a failed save keeps it open with the message.
class ExpenseEditorView : public QWidget
{
    Q_OBJECT
public:
    ExpenseEditorView(AuthSession& session, const std::optional<RemoteExpense>& expense, QWidget* parent = nullptr);
    ~ExpenseEditorView() override;

    ExpenseEditorController& state() const { return *m_state; }
    // Loads the option lists (once).
    void start();
    // The save action, as the button runs it.
    void save();

Q_SIGNALS:
    void done();

private:
    void refresh();
    QWidget* section(int number, const QString& title, const QString& subtitle, QWidget* content);

    ExpenseEditorController* m_state = nullptr;
    bool m_started = false;
    bool m_refreshing = false;
    QPushButton* m_save = nullptr;
    QLabel* m_error = nullptr;
    OrbelSelect* m_branch = nullptr;
    OrbelCalendarField* m_date = nullptr;
    QLineEdit* m_ref = nullptr;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_paymentTo = nullptr;
    QLineEdit* m_amount = nullptr;
    OrbelSelect* m_category = nullptr;
    OrbelSelect* m_sub = nullptr;
    OrbelSelect* m_tax = nullptr;
    OrbelSelect* m_contact = nullptr;
    OrbelSelect* m_user = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QCheckBox* m_refund = nullptr;
    QCheckBox* m_recurring = nullptr;
    QWidget* m_recurRow = nullptr;
    QLineEdit* m_interval = nullptr;
    OrbelSelect* m_period = nullptr;
    QWidget* m_repeatOnField = nullptr;
    QLineEdit* m_repeatOn = nullptr;
    QLineEdit* m_repetitions = nullptr;
    OrbelSelect* m_method = nullptr;
    QLineEdit* m_paid = nullptr;
    QLineEdit* m_payNote = nullptr;
    QLabel* m_balance = nullptr;
};
