#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

class RepairCatalogMatcher;
class RepairEditorController;

// The job sheet wizard's work with the phone on USB: the exam, and what it
// writes into the wizard (the exam record, the hardware marks, the serial
// or IMEI, through the matcher brand, device type and model), and the
// optional panic log pull with its server analysis. install() makes these
// the wizard's exam runner and catalogue matcher; the wizard serialises the
// runs. Main thread; a run stops when the wizard or this object is gone.
class RepairWizardExam : public QObject
{
    Q_OBJECT
public:
    static QString analyzePermission() { return QStringLiteral("panic_analyzer.analyze"); }

    // Parented to the wizard's controller by default.
    explicit RepairWizardExam(RepairEditorController& editor, QObject* parent = nullptr);

    // Makes runOnce() the exam runner and the matcher the catalogue matcher.
    void install();
    RepairCatalogMatcher* matcher() const { return m_matcher; }

    // One exam of the connected phone (the wizard's runWizardExam() calls it).
    QCoro::Task<> runOnce();
    // Pulls the phone's panic logs and has the first iPhone panic analysed;
    // the outcome is the wizard's panic status and findings.
    QCoro::Task<> pullWizardPanic();

private:
    void finishPanic(const QString& status);

    QPointer<RepairEditorController> m_editor;
    RepairCatalogMatcher* m_matcher = nullptr;
};
