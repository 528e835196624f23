/*
 * Runs the two jobs that need the connected phone and writes their results into the wizard through
 * the host's setters. Each job raises its own busy flag, waits for the device service, and lowers
 * the flag once its results are in. The host is held by a plain pointer, so after each wait both
 * this object and the owner are checked before the host is used again. The exam fills in marks and
 * the serial; the panic pull picks one log, posts it and reduces the reply to a few findings.
 */
#include "repair/RepairWizardExam.h"
#include "ui/L10n.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "device/HardwareExamCatalog.h"
#include "device/DeviceService.h"
#include "device/PanicUSBMonitor.h"
#include "repair/RepairExamHost.h"
#include "sync/SyncEngine.h"

RepairWizardExam::RepairWizardExam(RepairExamHost& host, QObject* owner)
    : QObject(owner)
    , m_host(&host)
    , m_owner(owner)
{
}

QCoro::Task<> RepairWizardExam::runOnce()
{
    if (!m_owner)
        co_return;
    // Each catalog test starts as "not_applicable", but only when there are no marks yet, so a
    // repeated exam keeps the earlier ones.
    if (m_host->examHardware().isEmpty()) {
        QMap<QString, QString> seeded;
        for (const HardwareExamCatalog::Test& test : HardwareExamCatalog::tests())
            seeded.insert(test.key, QStringLiteral("not_applicable"));
        m_host->setExamHardware(seeded);
    }
    m_host->setExamBusy(true);
    QPointer<RepairWizardExam> self(this);
    const std::optional<PanicIPhoneBridge::Exam> result = co_await DeviceService::shared().examineConnectedAsync();
    if (!self || !m_owner)
        co_return;
    // Set even when empty, so an exam without a result replaces the previous record.
    m_host->setExam(result);
    if (!result) {
        m_host->setExamBusy(false);
        co_return;
    }
    // Read again after the wait, so marks changed during the exam are kept unless the exam reports
    // the same key. The battery and charge rules below come later and override the automatic
    // flags.
    QMap<QString, QString> marks = m_host->examHardware();
    for (auto it = result->autoFlags.cbegin(); it != result->autoFlags.cend(); ++it)
        marks.insert(it.key(), it.value());
    // An IMEI replaces whatever was typed. The serial is weaker: it fills the field only if that
    // is empty or holds just spaces and tabs.
    if (!result->imei.isEmpty()) {
        m_host->setSerial(result->imei);
    } else {
        const QString typed = m_host->serial();
        const bool blank = std::all_of(typed.cbegin(), typed.cend(),
                                       [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
        if (blank && !result->serial.isEmpty())
            m_host->setSerial(result->serial);
    }
    // 79 percent gives "damaged", 80 gives "good"; an unknown health leaves the mark alone.
    if (result->healthPercent)
        marks.insert(QStringLiteral("battery"), *result->healthPercent < 80 ? QStringLiteral("damaged") : QStringLiteral("good"));
    // Not charging, or not known, is no proof of a fault, so the mark stays as it was.
    if (result->charging.value_or(false))
        marks.insert(QStringLiteral("charge"), QStringLiteral("good"));
    m_host->setExamHardware(marks);
    const PanicIPhoneBridge::Exam exam = *result;
    co_await m_host->matchOrCreateCatalog(exam);
    if (!self || !m_owner)
        co_return;
    // Lowered after the catalog matching, which is still part of the run.
    m_host->setExamBusy(false);
}

// The shared ending for runs without findings: it clears old matches, so they can't stand beside
// the new status.
void RepairWizardExam::finishPanic(const QString& status)
{
    if (!m_owner)
        return;
    m_host->setPanicMatches({});
    m_host->setPanicStatus(status);
    m_host->setPanicBusy(false);
}

QCoro::Task<> RepairWizardExam::pullWizardPanic()
{
    // The flag is raised before the first wait, so a second call during a run returns at once.
    if (!m_owner || m_host->panicBusy())
        co_return;
    m_host->setPanicBusy(true);
    m_host->setPanicStatus(L10n::t(QStringLiteral("rw.panic.looking")));

    QPointer<RepairWizardExam> self(this);
    const QList<PanicIPhoneBridge::CrashLog> logs = co_await DeviceService::shared().pullCrashLogsAsync();
    if (!self || !m_owner)
        co_return;
    if (logs.isEmpty()) {
        finishPanic(L10n::t(QStringLiteral("rw.panic.none")));
        co_return;
    }
    // Takes the first log in the order delivered that is an iOS panic and not from a Mac host.
    const auto log = std::find_if(logs.cbegin(), logs.cend(), [](const PanicIPhoneBridge::CrashLog& l) {
        return PanicUSBMonitor::isIOSPanicLog(l.content) && !PanicUSBMonitor::isMacHostLog(l.content);
    });
    if (log == logs.cend()) {
        finishPanic(L10n::t(QStringLiteral("rw.panic.notPanic")));
        co_return;
    }
    const PanicIPhoneBridge::CrashLog chosen = *log;
    m_host->setPanicStatus(L10n::t(QStringLiteral("rw.panic.analysing")).arg(chosen.name));

    // Checked after the pull, so the message can name the log that was found.
    if (!m_host->session().canAny({analyzePermission()})) {
        finishPanic(L10n::t(QStringLiteral("rw.panic.noRight")).arg(chosen.name));
        co_return;
    }
    const std::optional<QString> token = m_host->token();
    if (!token || !SyncEngine::shared().isOnline()) {
        finishPanic(L10n::t(QStringLiteral("rw.panic.offline")));
        co_return;
    }
    QJsonObject body{{QStringLiteral("log_content"), chosen.content}, {QStringLiteral("original_filename"), chosen.name}};
    // A contact below 1 is left out of the request.
    if (m_host->contact() >= 1)
        body.insert(QStringLiteral("contact_id"), m_host->contact());

    const QString path = QStringLiteral("panic-analyzer/analyze");
    // The server keeps each analysis it is sent: after one that may have
    // arrived, the same log pressed again is held once.
    const APIClient::Repeat repeat = APIClient::sameBody("POST", path, body);
    const WriteOutcome written = co_await APIClient::shared().post(path, body, *token, repeat);
    if (!self || !m_owner)
        co_return;
    // A refusal is no analysis: its reason is shown and nothing is kept.
    if (!written.accepted()) {
        finishPanic(written.message(L10n::t(QStringLiteral("rw.panic.failed"))));
        co_return;
    }
    const QJsonObject reply = written.record;
    // Gives an empty object for a missing or non-object value, so the lookups below can chain
    // without checks.
    const auto objectAt = [](const QJsonObject& o, const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isObject() ? v.toObject() : QJsonObject();
    };
    // The places are tried in turn and the first non-empty list wins; later ones are not merged
    // in.
    QList<QJsonObject> found = JSONValue::toArray(reply.value(QLatin1String("matches")));
    if (found.isEmpty() && reply.value(QLatin1String("data")).isObject())
        found = JSONValue::toArray(objectAt(reply, "data").value(QLatin1String("matches")));
    if (found.isEmpty())
        found = JSONValue::toArray(reply.value(QLatin1String("results")));
    // The analyzer's own reply keeps its findings in these two places.
    if (found.isEmpty())
        found = JSONValue::toArray(objectAt(reply, "result").value(QLatin1String("matches")));
    if (found.isEmpty())
        found = JSONValue::toArray(objectAt(reply, "analysis").value(QLatin1String("results")));

    // At most three findings are kept and the status counts those: five found are reported as 3.
    const QList<QJsonObject> kept = found.mid(0, 3);
    m_host->setPanicMatches(kept);
    m_host->setPanicStatus(kept.isEmpty() ? L10n::t(QStringLiteral("rw.panic.clean"))
                                            : L10n::t(QStringLiteral("rw.panic.found")).arg(kept.size()));
    m_host->setPanicBusy(false);
}
