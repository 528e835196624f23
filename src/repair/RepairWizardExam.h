#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

class RepairExamHost;

// The job sheet wizard's work with the phone on USB: the exam, and what it
// reports to the wizard (the exam record, the hardware marks, the serial or
// IMEI, through the wizard's matcher brand, device type and model), and the
// optional panic log pull with its server analysis. It sees the wizard only
// as a RepairExamHost; the wizard's owner makes runOnce() the wizard's exam
// runner, and the wizard serialises the runs. Main thread; a run stops when
// the host's object or this one is gone.
class RepairWizardExam : public QObject
{
    Q_OBJECT
public:
    static QString analyzePermission() { return QStringLiteral("panic_analyzer.analyze"); }

    // `owner` is the host as an object: the parent, and the run's guard.
    RepairWizardExam(RepairExamHost& host, QObject* owner);

    // One exam of the connected phone (the wizard's runWizardExam() calls it).
    QCoro::Task<> runOnce();
    // Pulls the phone's panic logs and has the first iPhone panic analysed;
    // the outcome is the wizard's panic status and findings.
    QCoro::Task<> pullWizardPanic();

private:
    void finishPanic(const QString& status);

    RepairExamHost* m_host;
    QPointer<QObject> m_owner;
};
