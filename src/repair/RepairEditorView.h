#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class AuthSession;
class ContactEditorSheet;
class OrbelCalendarField;
class OrbelRepairSelect;
class QAbstractButton;
class QFrame;
class QGridLayout;
class QLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class RepairCustomerSearch;
class RepairEditorController;
class RepairPayButton;
class RepairTagField;
class RepairWizardExam;

// The new job sheet wizard: header, error banner, four step tabs, the page
// of the current step and the footer ("Anterior", "Siguiente" or "Guardar
// hoja"). Every value lives in its RepairEditorController; the widgets only
// show it and hand edits back. Shown by the repair hub in place of its
// list; `onDone` ("Cerrar" or a stored save) asks the hub to close it.
class RepairEditorView : public QWidget
{
    Q_OBJECT
public:
    RepairEditorView(AuthSession& session, std::function<void()> onDone, QWidget* parent = nullptr);
    ~RepairEditorView() override;

    RepairEditorController* controller() const { return m_controller; }
    // Makes a USB exam and a catalogue matcher for `controller`, owned by
    // it, its exam runner and catalogue matcher; returns the exam.
    static RepairWizardExam* installExamParts(RepairEditorController& controller);
    ContactEditorSheet* contactSheet() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildBanner();
    QWidget* buildTabs();
    QWidget* buildFooter();
    QWidget* buildCustomerPage();
    QWidget* buildDevicePage();
    QWidget* buildExamPage(QWidget* parent);
    QWidget* buildDiagnosisPage();
    QWidget* buildDeliveryPage();
    QAbstractButton* serviceButton(const QString& title, const QString& value, const QString& icon, QWidget* parent);
    void refresh();
    void refreshOptions();
    void refreshChecklist();
    void refreshContactSheet();
    void applyPalette();

    AuthSession& m_session;
    RepairEditorController* m_controller = nullptr;
    RepairWizardExam* m_examWork = nullptr;
    bool m_appeared = false;
    bool m_refreshing = false;

    QLabel* m_subtitle = nullptr;
    QFrame* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QList<QAbstractButton*> m_tabs;
    QScrollArea* m_scroll = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_devicePage = nullptr;
    QPointer<QWidget> m_examPage;
    RepairPayButton* m_back = nullptr;
    RepairPayButton* m_next = nullptr;
    RepairPayButton* m_save = nullptr;

    OrbelRepairSelect* m_location = nullptr;
    RepairCustomerSearch* m_customer = nullptr;
    QList<QAbstractButton*> m_serviceButtons;
    QWidget* m_addressField = nullptr;
    QLineEdit* m_address = nullptr;

    QLineEdit* m_serial = nullptr;
    OrbelRepairSelect* m_brand = nullptr;
    OrbelRepairSelect* m_device = nullptr;
    OrbelRepairSelect* m_model = nullptr;
    QVBoxLayout* m_checklistBox = nullptr;
    QWidget* m_checklistContent = nullptr;
    QString m_checklistShown;
    qint64 m_optionsBrand = -1;

    RepairTagField* m_defects = nullptr;
    RepairTagField* m_condition = nullptr;
    RepairTagField* m_configuration = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_pattern = nullptr;

    OrbelRepairSelect* m_status = nullptr;
    OrbelCalendarField* m_delivery = nullptr;
    QLineEdit* m_cost = nullptr;
    OrbelRepairSelect* m_tech = nullptr;
    QPlainTextEdit* m_comment = nullptr;
    QList<QLineEdit*> m_custom;

    QPointer<ContactEditorSheet> m_contactSheet;
};
