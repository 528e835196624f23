#pragma once

#include "ui/ContactDraft.h"
#include "ui/OrbelSheet.h"

#include <QHash>

#include <optional>

class OrbelSelect;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QScrollArea;
class QVBoxLayout;

// The quick contact editor: a customer or supplier, person or company, with
// fiscal identification, address, extra telephones and credit terms. It
// edits its own copy of the presenter's draft (draftChanged after every edit)
// and stores, sends and validates nothing: Save and Return ask the presenter
// through saveRequested, the close button through cancelRequested. The
// presenter sets the noun, company-only, the alert text and the busy state.
class ContactEditorSheet : public OrbelSheet
{
    Q_OBJECT
public:
    explicit ContactEditorSheet(const ContactDraft& draft, QWidget* parent = nullptr);
    ~ContactEditorSheet() override;

    // ---- presenter seams ----
    void setEntityNoun(const QString& noun);
    void setCompanyOnly(bool companyOnly);
    void setAlertText(const std::optional<QString>& text);
    void setBusy(bool busy);
    // The sync engine's fiscal label shown as a tag (empty: no tag).
    void setFiscalLabel(const QString& label);
    void setDraft(const ContactDraft& draft);

    const ContactDraft& draft() const { return m_draft; }
    bool isBusy() const { return m_busy; }
    QString titleText() const;
    QString saveText() const;
    bool fiscalOpen() const { return m_moreFiscal; }
    bool addressOpen() const { return m_moreAddress; }
    bool creditOpen() const { return m_moreCredit; }
    // The field captioned `label` (as written), or null when not shown.
    QLineEdit* field(const QString& label) const;

    // The chips and section heads, as a click does them.
    void choosePerson();
    void chooseCompany();
    void toggleFiscal();
    void toggleAddress();
    void toggleCredit();
    void requestSave();

    static const QStringList& companyCodes();
    static const QStringList& checkDigitCodes();

Q_SIGNALS:
    void draftChanged(const ContactDraft& draft);
    void saveRequested();
    void cancelRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildForm();
    void refreshHeader();
    // The small bold capitals above a field.
    static QLabel* fieldCaption(const QString& text, QWidget* parent);
    QWidget* labeled(const QString& label, QString ContactDraft::*member, QWidget* parent, int width = 0);
    QWidget* sectionHead(const QString& title, bool expanded, void (ContactEditorSheet::*toggle)(), QWidget* parent);
    QLabel* hint(const QString& text, QWidget* parent);
    QFrame* calmCard(QWidget* parent);
    void edited();

    ContactDraft m_draft;
    QString m_noun = QStringLiteral("cliente");
    bool m_companyOnly = false;
    std::optional<QString> m_alert;
    bool m_busy = false;
    QString m_fiscalLabel;
    bool m_moreAddress = false;
    bool m_moreFiscal = false;
    bool m_moreCredit = false;
    bool m_appeared = false;

    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_save = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_form = nullptr;
    QVBoxLayout* m_formLayout = nullptr;
    QHash<QString, QLineEdit*> m_fields;
};
