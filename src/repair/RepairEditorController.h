#pragma once

#include "device/PanicIPhoneBridge.h"
#include "printing/PrintTypes.h"
#include "repair/RepairExamHost.h"
#include "repair/RepairOption.h"
#include "ui/ContactDraft.h"
#include "ui/POSCustomer.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class AuthSession;
class CounterController;
class MobilePhotoBridge;
class PanicUSBMonitor;
class SyncClock;
struct LocalContact;

// The state and rules of the new job sheet wizard, apart from its widgets:
// the four steps and their checks, the option lists of the repair metadata,
// the customer (its own POS controller, not the counter's), the device and
// its inspection checklist, the USB exam state, the diagnosis and delivery
// values, and the save that stores the sheet locally and queues it for the
// sync engine. Each opening of the wizard makes a new one. Main thread.
//
// The exam run and the catalogue matching are installed from outside
// (setExamRunner, setCatalogMatcher); the controller serialises them: a
// request during a run queues one re-run.
class RepairEditorController : public QObject, public RepairExamHost
{
    Q_OBJECT
public:
    using Exam = RepairExamHost::Exam;
    // Runs one USB examination and writes exam, examHardware, serial (and
    // through the matcher brand, device, model). examBusy is set around it.
    using ExamRunner = std::function<QCoro::Task<>()>;
    // Chooses (and creates when missing) the brand, device type and model of an examined phone.
    using CatalogMatcher = std::function<QCoro::Task<>(Exam)>;
    // The label sticker printer (RepairLabelPrinter::printNow by default);
    // `done` gets how the print ended.
    using LabelPrinter = std::function<void(const QString& jobNo, const QString& customer, const QString& serial,
                                            const QString& device, const QString& brand, const QString& date,
                                            PrintDone done)>;

    static constexpr int stepCount = 4;
    static constexpr int lastStep = stepCount - 1;

    // `bridge` defaults to MobilePhotoBridge::shared().
    explicit RepairEditorController(AuthSession& session, MobilePhotoBridge* bridge = nullptr,
                                    QObject* parent = nullptr);
    ~RepairEditorController() override;

    AuthSession& session() const override { return m_session; }
    std::optional<QString> token() const override;
    void setClock(std::shared_ptr<SyncClock> clock);
    void setExamRunner(ExamRunner runner) { m_examRunner = std::move(runner); }
    void setCatalogMatcher(CatalogMatcher matcher) { m_catalogMatcher = std::move(matcher); }
    void setLabelPrinter(LabelPrinter printer) { m_labelPrinter = std::move(printer); }
    // Told how the label of a saved sheet printed, with the sheet's number:
    // the wizard is closed by then, so whoever shows the list says it.
    using LabelPrintDone = std::function<void(const QString& jobNo, const PrintOutcome& outcome)>;
    void setLabelPrintDone(LabelPrintDone done) { m_labelPrintDone = std::move(done); }
    // Called by "Cerrar" and at the end of a save that stored the sheet.
    void setOnDone(std::function<void()> onDone) { m_onDone = std::move(onDone); }
    // Stops the photo session and the USB monitor (also when destroyed).
    void close();
    // Calls onDone ("Cerrar", or the end of a stored save).
    void finish();

    // ---- frame ----
    int step() const { return m_step; }
    void setStep(int step);
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    void setError(const std::optional<QString>& error);
    QString photoSessionID() const { return m_photoSessionID; }
    MobilePhotoBridge& photoBridge() const { return *m_photoBridge; }
    QStringList titles() const;
    bool showExam() const;
    // "Paso 2 de 4 · Equipo e inspección".
    QString subtitle() const;
    bool stepReady(int index) const;
    QStringList missingFields() const;
    // The customer field holds a name that picked no one: the job sheet must
    // not go to the customer chosen before it.
    bool customerTextUnpicked() const;
    // "Siguiente" and "Anterior".
    void advance();
    void back();
    // Customers of the local store for name look-ups (customer and both, at most 300).
    QList<LocalContact> contacts() const;

    // The opening: customers from the store, the default customer, the photo
    // session, the USB monitor, the metadata, the exam of a connected phone.
    QCoro::Task<> open();

    // ---- metadata and options ----
    QCoro::Task<> metadata();
    void apply(const QJsonObject& metadata);
    // A metadata row as an option: integer "id" required; "name", else
    // "first_name" and "last_name" present joined by a blank.
    static std::optional<RepairOption> optionFromRow(const QJsonObject& row);
    static QList<RepairOption> opts(const QJsonValue& value);
    static QStringList tagValues(const QStringList& keys, const QList<QJsonObject>& sources);
    static QStringList parseChecklist(const QJsonValue& value);
    // The id of a local-only option of this name: negative, never 0, the
    // same for one name (FNV-1a 32-bit over its UTF-8 bytes).
    static qint64 localOptionId(const QString& name);

    const QList<RepairOption>& locations() const { return m_locations; }
    const QList<RepairOption>& statuses() const { return m_statuses; }
    const QList<RepairOption>& brands() const { return m_brands; }
    const QList<RepairOption>& devices() const { return m_devices; }
    const QList<RepairOption>& models() const { return m_models; }
    const QList<RepairOption>& techs() const { return m_techs; }
    void setBrands(const QList<RepairOption>& list);
    void setDevices(const QList<RepairOption>& list);
    void setModels(const QList<RepairOption>& list);
    // The models of the chosen brand and those without a brand (no readable
    // "brand_id", or 0), in list order; also the matcher's candidates.
    QList<RepairOption> modelsForBrand() const;

    qint64 location() const { return m_location; }
    qint64 contact() const override { return m_contact; }
    qint64 status() const { return m_status; }
    qint64 brand() const { return m_brand; }
    qint64 device() const { return m_device; }
    qint64 model() const { return m_model; }
    qint64 tech() const { return m_tech; }
    void setLocation(qint64 id);
    void setContact(qint64 id);
    void setStatus(qint64 id);
    void setBrand(qint64 id);
    void setDevice(qint64 id);
    // Also seeds the checklist of the new model.
    void setModel(qint64 id);
    void setTech(qint64 id);

    // ---- customer and service ----
    CounterController& customerController() const { return *m_customerController; }
    void selectContact(const POSCustomer& customer);
    // The selector's edit action; refuses the walk-in and unknown customers.
    void editContact();
    // The selector's new-customer action.
    void newContact();
    void saveContact();
    void cancelContact();
    bool showContactEditor() const { return m_showContactEditor; }
    const ContactDraft& contactDraft() const { return m_contactDraft; }
    void setContactDraft(const ContactDraft& draft) { m_contactDraft = draft; }
    bool contactBusy() const { return m_contactBusy; }
    QString service() const { return m_service; }
    void setService(const QString& code);
    QString address() const { return m_address; }
    void setAddress(const QString& text);

    // ---- device and inspection ----
    QString serial() const override { return m_serial; }
    void setSerial(const QString& text) override;
    const QStringList& defaultChecklist() const { return m_defaultChecklist; }
    const QMap<QString, QString>& checklist() const { return m_checklist; }
    void setChecklistState(const QString& name, const QString& code);
    QStringList checklistNames() const;
    void seedChecklist();

    // ---- USB exam (filled by the exam runner) ----
    PanicUSBMonitor& usb() const { return *m_usb; }
    const std::optional<Exam>& exam() const { return m_exam; }
    void setExam(const std::optional<Exam>& exam) override;
    bool examBusy() const { return m_examBusy; }
    void setExamBusy(bool busy) override;
    const QMap<QString, QString>& examHardware() const override { return m_examHardware; }
    void setExamHardware(const QMap<QString, QString>& marks) override;
    void setExamMark(const QString& key, const QString& mark);
    QString lastUSBSignature() const { return m_lastUSBSignature; }
    bool panicBusy() const override { return m_panicBusy; }
    void setPanicBusy(bool busy) override;
    const QList<QJsonObject>& panicMatches() const { return m_panicMatches; }
    void setPanicMatches(const QList<QJsonObject>& matches) override;
    QString panicStatus() const { return m_panicStatus; }
    void setPanicStatus(const QString& text) override;
    // Runs the installed exam runner, one run at a time (a request during a
    // run queues one more); without a runner no phone is ever examined.
    QCoro::Task<> runWizardExam();
    // Runs the installed matcher, one run at a time, on the latest exam.
    QCoro::Task<> matchOrCreateCatalog(Exam exam) override;

    // ---- diagnosis and delivery ----
    QString defects() const { return m_defects; }
    void setDefects(const QString& text);
    QString condition() const { return m_condition; }
    void setCondition(const QString& text);
    QString configuration() const { return m_configuration; }
    void setConfiguration(const QString& text);
    const QStringList& defectTags() const { return m_defectTags; }
    const QStringList& conditionTags() const { return m_conditionTags; }
    const QStringList& configurationTags() const { return m_configurationTags; }
    QString password() const { return m_password; }
    void setPassword(const QString& text);
    QString pattern() const { return m_pattern; }
    void setPattern(const QString& text);
    QDateTime delivery() const { return m_delivery; }
    void setDelivery(const QDateTime& when);
    double cost() const { return m_cost; }
    void setCost(double cost);
    QString comment() const { return m_comment; }
    void setComment(const QString& text);
    // Fields 1 to 5 at indexes 0 to 4.
    QString custom(int index) const;
    void setCustom(int index, const QString& text);

    // ---- save ----
    // Validates, stores the local copy and queues "repair_create" together,
    // asks for a sync when online, prints the label when set, calls onDone.
    // False (with the message in error) when nothing was stored.
    bool save();
    // The parts of the save, for its callers and tests.
    QJsonObject checklistForSave() const;
    QString commentForSave() const;
    QString conditionForSave() const;
    QJsonObject jobRecord() const;
    static QString examBlock(const Exam& exam);
    static QString panicBlock(const QList<QJsonObject>& matches);
    // The customer's name for the label and the local copy.
    QString customerName() const;

Q_SIGNALS:
    // Any value of the wizard changed.
    void changed();
    // The option lists or the tag lists were replaced.
    void optionsChanged();
    void errorChanged();
    void contactEditorChanged();
    // selectContact() is about to choose this customer (the picker shows it).
    void contactSelected(const POSCustomer& customer);
    // A stored save asked the sync engine for a run (only while online).
    void syncRequested(const QString& reason);

private:
    void usbSignatureChanged();
    void touch();
    static QString optionName(const QList<RepairOption>& list, qint64 id);

    AuthSession& m_session;
    MobilePhotoBridge* m_photoBridge = nullptr;
    std::shared_ptr<SyncClock> m_clock;
    ExamRunner m_examRunner;
    CatalogMatcher m_catalogMatcher;
    LabelPrinter m_labelPrinter;
    LabelPrintDone m_labelPrintDone;
    std::function<void()> m_onDone;
    bool m_opened = false;
    bool m_closed = false;

    int m_step = 0;
    // The steps opened so far (the first is open from the start).
    QSet<int> m_visited{0};
    bool m_busy = false;
    std::optional<QString> m_error;
    QString m_photoSessionID;
    QList<RepairOption> m_locations, m_statuses, m_brands, m_devices, m_models, m_techs;
    qint64 m_location = 0, m_contact = 0, m_status = 0, m_brand = 0, m_device = 0, m_model = 0, m_tech = 0;
    QString m_service = QStringLiteral("carry_in");
    QString m_address, m_serial, m_password, m_pattern;
    QDateTime m_delivery;
    double m_cost = 0;
    QString m_configuration, m_defects, m_condition;
    QStringList m_defectTags, m_conditionTags, m_configurationTags;
    QString m_comment;
    QMap<QString, QString> m_checklist;
    QStringList m_defaultChecklist;
    std::array<QString, 5> m_custom;
    CounterController* m_customerController = nullptr;
    bool m_showContactEditor = false;
    ContactDraft m_contactDraft;
    bool m_contactBusy = false;
    PanicUSBMonitor* m_usb = nullptr;
    std::optional<Exam> m_exam;
    bool m_examBusy = false;
    QMap<QString, QString> m_examHardware;
    QString m_lastUSBSignature;
    bool m_panicBusy = false;
    QList<QJsonObject> m_panicMatches;
    QString m_panicStatus;

    bool m_examRunning = false;
    bool m_examAgain = false;
    bool m_matchRunning = false;
    std::optional<Exam> m_matchAgain;
};
