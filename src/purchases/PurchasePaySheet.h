#pragma once

#include "ui/OrbelSheet.h"

#include <optional>

class OrbelCalendarField;
class OrbelSelect;
class PurchasesController;
struct PurchasePayForm;
class QLabel;
class QLineEdit;
class QPushButton;

// The sheet that records a new payment of the shown purchase or edits one
// of its payments. Edits the screen's form in place; the save goes through
// the controller and closes the sheet when the server accepted it.
class PurchasePaySheet : public OrbelSheet
{
    Q_OBJECT
public:
    PurchasePaySheet(PurchasesController& controller, PurchasePayForm& form, std::optional<QString> token,
                     QWidget* parent = nullptr);
    ~PurchasePaySheet() override;

    QString titleText() const;
    // The error panel's text (empty when hidden).
    QString errorText() const;
    void save();

private:
    void refresh();

    PurchasesController& m_vm;
    PurchasePayForm& m_form;
    std::optional<QString> m_token;
    QLabel* m_title = nullptr;
    QLabel* m_error = nullptr;
    OrbelSelect* m_method = nullptr;
    QLineEdit* m_amount = nullptr;
    OrbelCalendarField* m_date = nullptr;
    QLineEdit* m_reference = nullptr;
    QLineEdit* m_note = nullptr;
    QPushButton* m_save = nullptr;
};
