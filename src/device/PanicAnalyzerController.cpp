/*
 * Runs the panic-log pane: it takes a log from a file, the editor or an attached phone, sends it
 * for analysis, and keeps the report, the history, the job sheets and the USB exam for display.
 * startUp loads the status first, since that decides whether USB may be used, then history, jobs
 * and perhaps one report. A new phone leads from the monitor's signal to an exam and then to a log
 * pull. The network and device steps are coroutines that hold a QPointer to the controller and
 * test it after a wait before touching members again, because the pane may be gone by then.
 */
#include "device/PanicAnalyzerController.h"

#include "device/DeviceTools_p.h"
#include "device/ExamPrintTemplate.h"
#include "device/HardwareExamCatalog.h"
#include "device/DeviceService.h"
#include "device/PanicLogs.h"
#include "device/PanicUSBMonitor.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "backend/UserProfile.h"
#include "printing/HTMLPrintJob.h"
#include "printing/PrintTypes.h"
#include "store/AppDatabase.h"
#include "ui/L10n.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include <exception>

namespace {

Q_LOGGING_CATEGORY(lcPanic, "orbel.panic")

QString good() { return QStringLiteral("good"); }
// With "good" and "not_applicable", the values a mark in m_hardware takes here. The job sheet is
// written with "yes" and "no" instead; applyExamToJob translates.
QString damaged() { return QStringLiteral("damaged"); }
QString notApplicable() { return QStringLiteral("not_applicable"); }

QJsonObject objectAt(const QJsonObject& object, const char* key)
{
    // A missing key or a value of another type becomes an empty object, so callers can read
    // further keys without testing each level.
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isObject() ? value.toObject() : QJsonObject();
}

// The titles of the catalogue rows marked "damaged", in catalogue order.
QStringList damagedTitles(const QHash<QString, QString>& hardware)
{
    QStringList out;
    for (const auto& test : HardwareExamCatalog::tests()) {
        if (hardware.value(test.key) == damaged())
            out << test.label;
    }
    return out;
}

} // namespace

// The monitor is a child object and is deleted with the controller. The built-in chip list serves
// until loadStatus brings one from the server.
PanicAnalyzerController::PanicAnalyzerController(AuthSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_usb(new PanicUSBMonitor(this))
    , m_chips(defaultChips())
{
    // A newly attached phone is examined and its panic pulled once.
    connect(m_usb, &PanicUSBMonitor::signatureChanged, this, [this] { startAutoCapture(); });
}

void PanicAnalyzerController::startAutoCapture()
{
    // The pointer is passed as a parameter, not captured: parameters are copied into the
    // coroutine's frame, while captures live in the lambda object, which is gone after this
    // statement. The returned task may be dropped, since a QCoro task starts at once and runs on
    // by itself. The same pattern is used in setTab and setContactId.
    QPointer<PanicAnalyzerController> self(this);
    [](QPointer<PanicAnalyzerController> self) -> QCoro::Task<> {
        if (self)
            co_await self->autoCaptureIfNeeded();
    }(self);
}

PanicAnalyzerController::~PanicAnalyzerController() = default;

QStringList PanicAnalyzerController::defaultChips()
{
    return {QStringLiteral("A10"), QStringLiteral("A11"), QStringLiteral("A12"), QStringLiteral("A13"),
            QStringLiteral("A14"), QStringLiteral("A15"), QStringLiteral("A16"), QStringLiteral("A17"),
            QStringLiteral("A18"), QStringLiteral("M1"),  QStringLiteral("M2"),  QStringLiteral("M3"),
            QStringLiteral("M4")};
}

// ---- state ----

void PanicAnalyzerController::setTab(int tab)
{
    // History is reloaded only on entering tab 1, not when that tab is chosen again. tabChanged
    // goes out first, so the switch does not wait for the network.
    const bool toHistory = tab == 1 && m_tab != 1;
    m_tab = tab;
    Q_EMIT tabChanged();
    if (toHistory) {
        QPointer<PanicAnalyzerController> self(this);
        [](QPointer<PanicAnalyzerController> self) -> QCoro::Task<> {
            if (self)
                co_await self->loadHistory();
        }(self);
    }
}

QString PanicAnalyzerController::logText() const
{
    // Text from the editor is fetched only when somebody asks for it. The reader is used once and
    // dropped, and later calls return the stored text until the next edit leaves a new reader.
    // This is why a const method changes the two fields.
    if (m_logReader) {
        m_logText = m_logReader();
        m_logReader = nullptr;
    }
    return m_logText;
}

void PanicAnalyzerController::setLogText(const QString& text)
{
    // A reader still waiting from an earlier edit would replace the new text at the next logText
    // call, so it goes first.
    m_logReader = nullptr;
    m_logText = text;
    Q_EMIT logTextChanged();
}

void PanicAnalyzerController::noteLogTextEdited(std::function<QString()> reader)
{
    // Stores the way to the text, not the text, so an edit in a long log costs no copy. m_logText
    // is out of date until logText runs. The signal differs from the one for text set by code.
    m_logReader = std::move(reader);
    Q_EMIT logTextEdited();
}

void PanicAnalyzerController::setChip(const QString& chip)
{
    m_chip = chip;
    Q_EMIT selectionChanged();
}

void PanicAnalyzerController::setContactId(qint64 id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    // Keeps a copy of the customer, because a later search can replace m_contacts with a list that
    // no longer holds the chosen one. An id that is not in the list leaves no copy, and
    // selectedContact then finds nobody until a reload brings that id in.
    m_chosenContact.reset();
    for (const LocalContact& c : m_contacts) {
        if (c.id == id) {
            m_chosenContact = c;
            break;
        }
    }
    Q_EMIT selectionChanged();
    // The job list depends on the customer, so it is fetched anew for each change.
    QPointer<PanicAnalyzerController> self(this);
    [](QPointer<PanicAnalyzerController> self) -> QCoro::Task<> {
        if (self)
            co_await self->searchJobs();
    }(self);
}

void PanicAnalyzerController::setJobId(qint64 id)
{
    m_jobId = id;
    Q_EMIT selectionChanged();
}

void PanicAnalyzerController::setHistoryQuery(const QString& query)
{
    if (query == m_historyQuery)
        return;
    // Only filters the rows already loaded, through filteredHistory. The server sees the query at
    // the next loadHistory or searchJobs.
    m_historyQuery = query;
    Q_EMIT historyChanged();
}

void PanicAnalyzerController::setLinkingId(qint64 id)
{
    // The id of the history row being linked; linkJob puts it back to 0 on success.
    m_linkingId = id;
    Q_EMIT historyChanged();
}

void PanicAnalyzerController::setMark(const QString& id, const QString& state)
{
    m_hardware.insert(id, state);
    Q_EMIT examChanged();
}

void PanicAnalyzerController::setUsbAllowedForTest(bool allowed)
{
    // Sets the permission alone: unlike loadStatus, it does not start an automatic capture.
    m_usbAllowed = allowed;
    Q_EMIT statusChanged();
}

bool PanicAnalyzerController::canAnalyze() const
{
    return m_session.canAny({analyzePermission()});
}

std::optional<LocalContact> PanicAnalyzerController::selectedContact() const
{
    if (m_contactId == 0)
        return std::nullopt;
    // The loaded list comes first, so a reloaded record wins over the copy made when the customer
    // was chosen. The copy serves only when the present list lacks the id.
    for (const LocalContact& c : m_contacts) {
        if (c.id == m_contactId)
            return c;
    }
    return m_chosenContact;
}

QList<PanicHistoryRow> PanicAnalyzerController::filteredHistory() const
{
    return PanicHistoryRow::filter(m_historyRows, m_historyQuery);
}

void PanicAnalyzerController::setBanner(const std::optional<QString>& text, bool ok)
{
    m_banner = text;
    m_bannerOK = ok;
    Q_EMIT bannerChanged();
}

void PanicAnalyzerController::setBusy(bool* flag, bool value)
{
    *flag = value;
    // One signal covers the three busy flags: analysis, log pull and exam. Whoever sets a flag
    // must clear it on each way out, except where the controller itself is gone.
    Q_EMIT busyChanged();
}

std::optional<QString> PanicAnalyzerController::token() const
{
    return m_session.accessToken();
}

// ---- customers, status, start-up ----

void PanicAnalyzerController::reloadContacts(const QString& search)
{
    // Stays empty when the database read fails. The list shown is then emptied as well, while the
    // chosen customer survives in m_chosenContact.
    QList<LocalContact> found;
    try {
        found = AppDatabase::shared().contacts(search, 400);
    } catch (...) {
        qCWarning(lcPanic) << "contacts:" << errorText(std::current_exception());
    }
    QList<LocalContact> kept;
    kept.reserve(found.size());
    for (LocalContact& c : found) {
        // The type is read before the move, as the entry in found must not be used afterwards.
        if (c.type != QLatin1StringView("walk_in"))
            kept.append(std::move(c));
    }
    m_contacts = std::move(kept);
    Q_EMIT contactsChanged();
}

QCoro::Task<> PanicAnalyzerController::startUp(std::optional<qint64> focusId)
{
    // The steps run one after the other, and a load that fails does not stop the next, since
    // quietGet reports nothing to its caller but an empty result. The report comes last, so its
    // banner and tab change are not overtaken by the other loads.
    QPointer<PanicAnalyzerController> self(this);
    co_await loadStatus();
    if (!self)
        co_return;
    co_await loadHistory();
    if (!self)
        co_return;
    co_await searchJobs();
    if (!self)
        co_return;
    if (focusId)
        co_await openReport(*focusId);
}

QCoro::Task<std::optional<QJsonObject>> PanicAnalyzerController::quietGet(QString path, QMap<QString, QString> query,
                                                                         const char* what)
{
    // Serves the background reads: a missing token or any failure gives an empty result, with
    // failures going to the log and never to the banner. Path and query are taken by value so that
    // the frame owns them across the wait; `what` is a bare pointer and should be a literal.
    // Nothing after the wait touches a member, so no QPointer is needed here.
    const auto bearer = token();
    if (!bearer)
        co_return std::nullopt;
    try {
        // Ended with the controller: the pane is rebuilt with its section, and
        // a read left waiting would hold this frame until the read limit.
        QJsonObject reply = co_await APIClient::shared().getJSON(path, query, *bearer, this);
        co_return reply;
    } catch (...) {
        qCInfo(lcPanic) << what << errorText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<> PanicAnalyzerController::loadStatus()
{
    QPointer<PanicAnalyzerController> self(this);
    const QString path = QStringLiteral("panic-analyzer/status");
    const APIClient::Query noQuery;
    const std::optional<QJsonObject> fetched = co_await quietGet(path, noQuery, "status:");
    if (!self || !fetched)
        co_return;
    const QJsonObject& reply = *fetched;
    // A reply without a usable count leaves the earlier number in place.
    if (const auto count = JSONValue::toInt(reply.value(QStringLiteral("pattern_count"))))
        m_patternCount = int(*count);
    // Remembered to notice the change from not allowed to allowed. The permission itself comes
    // from the session's rights, but is renewed only when the status read succeeds.
    const bool wasAllowed = m_usbAllowed;
    m_usbAllowed = canAnalyze();
    const QJsonValue chips = reply.value(QStringLiteral("chip_series"));
    if (chips.isArray()) {
        QStringList list;
        // The server's list is taken whole or not at all: ["A15", 16] or an empty array leaves the
        // present chips as they are.
        bool allText = true;
        for (const QJsonValue& v : chips.toArray()) {
            if (!v.isString()) {
                allText = false;
                break;
            }
            list << v.toString();
        }
        if (allText && !list.isEmpty()) {
            m_chips = list;
            Q_EMIT chipsChanged();
        }
    }
    Q_EMIT statusChanged();
    // Catches a phone that was attached before USB was allowed: its signal came too early and was
    // turned away. Later status loads do not start another capture.
    if (m_usbAllowed && !wasAllowed)
        startAutoCapture();
}

QCoro::Task<> PanicAnalyzerController::autoCaptureIfNeeded()
{
    // One automatic run per signature. The same phone is passed over until another signature has
    // been handled in between.
    if (!m_usbAllowed || !m_usb->connected() || !canAnalyze() || m_usb->signature() == m_lastAutoPullUDID)
        co_return;
    // Stored before the first wait, so a second signal for the same phone during the exam returns
    // at once. It stays stored even when the exam fails.
    m_lastAutoPullUDID = m_usb->signature();
    QPointer<PanicAnalyzerController> self(this);
    co_await runExam();
    if (!self)
        co_return;
    // Pulled as an automatic run, so finding no log is not announced and the exam's banner stays.
    // A log that is found replaces that banner.
    co_await pullUSB(false);
}

// ---- analysis ----

QCoro::Task<> PanicAnalyzerController::analyze()
{
    // Up to the network call nothing has been changed, so these early exits need only the banner
    // and no busy flag to clear.
    const auto fail = [this](const QString& text) { setBanner(text, false); };
    if (!canAnalyze()) {
        fail(L10n::t(QStringLiteral("panic.noRight")));
        co_return;
    }
    const auto customer = selectedContact();
    if (!customer) {
        fail(L10n::t(QStringLiteral("panic.pickCustomer")));
        co_return;
    }
    const QString text = logText().trimmed();
    if (text.isEmpty()) {
        fail(L10n::t(QStringLiteral("panic.emptyLog")));
        co_return;
    }
    // Asked before the iOS test, so that a log of the Mac itself gets its own message instead of
    // the general "not a panic" one.
    if (PanicLogs::isMacHostLog(text)) {
        fail(L10n::t(QStringLiteral("panic.hostCrash")));
        co_return;
    }
    if (!PanicLogs::isIOSPanicLog(text)) {
        fail(L10n::t(QStringLiteral("panic.notPanic")));
        co_return;
    }
    const auto bearer = token();
    if (!bearer)
        co_return;
    setBusy(&m_busy, true);
    // Removes the old message; the success flag is passed through unchanged, as it has no meaning
    // without a text.
    setBanner(std::nullopt, m_bannerOK);

    QJsonObject body;
    body.insert(QStringLiteral("log_content"), text);
    body.insert(QStringLiteral("contact_id"), customer->id);
    body.insert(QStringLiteral("original_filename"), m_filename);
    // Chip and job sheet are left out of the request when not chosen, rather than sent empty or as
    // 0.
    if (!m_chip.isEmpty())
        body.insert(QStringLiteral("chip_series"), m_chip);
    if (m_jobId != 0)
        body.insert(QStringLiteral("job_sheet_id"), m_jobId);
    if (m_exam) {
        const QString base = m_filename.isEmpty() ? QStringLiteral("panic") : m_filename;
        // Replaces the name inserted above: "a.ips" becomes "a.ips + examen USB". Only the name
        // tells of the exam here; its contents reach the job sheet through applyExamToJob.
        body.insert(QStringLiteral("original_filename"), base + QStringLiteral(" + examen USB"));
    }

    QPointer<PanicAnalyzerController> self(this);
    const QString path = QStringLiteral("panic-analyzer/analyze");
    // The server keeps each analysis it is sent: after one that may have
    // arrived, the same log pressed again is held once (the history shows it).
    const APIClient::Repeat repeat = APIClient::sameBody("POST", path, body);
    const WriteOutcome written = co_await APIClient::shared().post(path, body, *bearer, repeat);
    if (!self)
        co_return;
    if (!written.accepted()) {
        // A refusal that arrives with a 2xx status and no words of its own would tell the user
        // nothing, so it gets the general failure text. Other failures speak through message().
        const bool unexplained = written.refused() && written.httpStatus >= 200 && written.httpStatus <= 299
                                 && !WriteOutcome::wordsOf(written.record);
        setBanner(unexplained ? L10n::t(QStringLiteral("panic.failed")) : written.message(), false);
        setBusy(&m_busy, false);
        co_return;
    }
    // Shown before the history is reloaded, so a failed reload does not hide the finished
    // analysis.
    applyResult(written.record);
    co_await loadHistory();
    if (!self)
        co_return;
    // The exam is written only when a job sheet is chosen. Its banner, success or failure, then
    // replaces the one from applyResult, and m_busy stays set until it is done.
    if (m_exam && m_jobId != 0) {
        co_await applyExamToJob();
        if (!self)
            co_return;
    }
    setBusy(&m_busy, false);
}

void PanicAnalyzerController::applyResult(const QJsonObject& reply)
{
    // Takes both the reply to a new analysis and a stored report from openReport. Each text is
    // looked for under "result" first and then under "analysis"; if both lack it, it becomes
    // empty, so nothing of the previous report remains.
    const QJsonObject analysis = objectAt(reply, "analysis");
    const QJsonObject result = objectAt(reply, "result");
    m_analysisId = JSONValue::toInt(analysis.value(QStringLiteral("id"))).value_or(0);
    m_excerpt = JSONValue::textAt(result, "panic_excerpt")
                    .value_or(JSONValue::textAt(analysis, "panic_excerpt").value_or(QString()));
    m_matches = JSONValue::toArray(result.value(QStringLiteral("matches")));
    // An empty "matches" counts as missing, and the stored "results" are tried next.
    if (m_matches.isEmpty())
        m_matches = JSONValue::toArray(analysis.value(QStringLiteral("results")));
    const QJsonObject metadata = objectAt(result, "metadata");
    m_metaModel = JSONValue::textAt(metadata, "device_model")
                      .value_or(JSONValue::textAt(analysis, "device_model").value_or(QString()));
    m_metaOS = JSONValue::textAt(metadata, "os_version")
                   .value_or(JSONValue::textAt(analysis, "os_version").value_or(QString()));
    // The chip has one more fallback than the others: the one chosen in the pane.
    m_metaChip = JSONValue::textAt(result, "chip_series").value_or(JSONValue::textAt(analysis, "chip_series").value_or(m_chip));
    Q_EMIT reportChanged();
    setBanner(L10n::t(QStringLiteral("panic.ready")).arg(m_analysisId).arg(m_matches.size()), true);
    setTab(0);
}

// ---- log sources ----

QCoro::Task<> PanicAnalyzerController::openFile(QString path)
{
    QPointer<PanicAnalyzerController> self(this);
    const PanicLogs::FileText read = co_await PanicLogs::readPickedFileAsync(path);
    if (!self)
        co_return;
    // The name is taken over even when the text cannot be used, so that the pane shows which file
    // was tried.
    m_filename = read.name;
    Q_EMIT filenameChanged();
    if (read.tooLarge) {
        // Emptied so that the previous log cannot be analysed under the new file's name.
        setLogText(QString());
        setBanner(L10n::t(QStringLiteral("panic.tooLarge")).arg(read.name), false);
        co_return;
    }
    // A file that gave no text also leaves the log empty, and analyze then stops with its
    // empty-log message.
    setLogText(read.text.value_or(QString()));
}

QCoro::Task<> PanicAnalyzerController::pullUSB(bool manual)
{
    if (!m_usbAllowed)
        co_return;
    setBusy(&m_usbBusy, true);
    QPointer<PanicAnalyzerController> self(this);
    // A copy in the coroutine's frame, which stays valid even if the controller goes away during
    // the pull.
    const QString folder = m_logFolder;
    const QList<PanicUSBMonitor::Pulled> logs = co_await PanicUSBMonitor::pullLogs(folder);
    if (!self)
        co_return;
    // Points into logs, which lives until the coroutine ends. The first entry that is an iOS panic
    // is taken, in the order delivered; the rest are ignored.
    const PanicUSBMonitor::Pulled* first = nullptr;
    for (const auto& log : logs) {
        if (PanicLogs::isIOSPanicLog(log.content)) {
            first = &log;
            break;
        }
    }
    const QString device = m_usb->deviceName().value_or(QStringLiteral("iPhone"));
    if (first) {
        m_filename = first->name;
        Q_EMIT filenameChanged();
        setLogText(first->content);
        setBanner(L10n::t(QStringLiteral("panic.captured")).arg(device, first->name), true);
    } else if (manual) {
        if (m_usb->connected())
            setBanner(L10n::t(QStringLiteral("panic.seenNoLog")).arg(m_usb->serialSuffix()), false);
        else
            setBanner(L10n::t(QStringLiteral("panic.noUsbPhone")), false);
    }
    setBusy(&m_usbBusy, false);
}

// ---- device exam ----

void PanicAnalyzerController::seedHardware()
{
    // Fills the marks once. From then on they are kept, so a second exam does not wipe what was
    // marked by hand. A single mark set before this also stops the filling; the readers treat an
    // absent row as not applicable.
    if (!m_hardware.isEmpty())
        return;
    for (const auto& test : HardwareExamCatalog::tests())
        m_hardware.insert(test.key, notApplicable());
    Q_EMIT examChanged();
}

QCoro::Task<> PanicAnalyzerController::runExam()
{
    seedHardware();
    setBusy(&m_examBusy, true);
    const QString noPhone = L10n::t(QStringLiteral("panic.examNoPhone"));
    if (!m_usb->connected()) {
        setBanner(noPhone, false);
        setBusy(&m_examBusy, false);
        co_return;
    }
    QPointer<PanicAnalyzerController> self(this);
    // The count is a running total, so only its growth tells about this exam: 3 before and 4 after
    // means a tool timed out meanwhile.
    const int hungBefore = orbel::device::tools::timeoutCount();
    std::optional<PanicIPhoneBridge::Exam> exam = co_await DeviceService::shared().examineConnectedAsync();
    if (!self)
        co_return;
    // Assigned even when empty: a failed exam removes the previous one, so that an older phone's
    // data is not printed or saved as this one's.
    m_exam = std::move(exam);
    if (!m_exam) {
        // Asked again, as the phone may have been unplugged during the exam. That decides between
        // a timeout, a phone giving only limited identity, and no phone.
        const bool connected = m_usb->connected();
        Q_EMIT examChanged();
        if (connected && orbel::device::tools::timeoutCount() > hungBefore) {
            setBanner(L10n::t(QStringLiteral("panic.toolHung")), false);
            setBusy(&m_examBusy, false);
            co_return;
        }
        // With a phone attached this is shown as a success, since the phone was at least seen;
        // without one it is an error.
        setBanner(connected ? L10n::t(QStringLiteral("panic.limitedIdentity")) : noPhone, connected);
        setBusy(&m_examBusy, false);
        co_return;
    }
    // What the exam found replaces marks made by hand for the same keys. Other rows keep their
    // marks.
    for (auto it = m_exam->autoFlags.cbegin(); it != m_exam->autoFlags.cend(); ++it)
        m_hardware.insert(it.key(), it.value());
    // Comes after the flags, so the measured health overrules a battery flag: 79 gives "damaged",
    // 80 gives "good". Without a reading the mark stays.
    if (m_exam->healthPercent)
        m_hardware.insert(QStringLiteral("battery"), *m_exam->healthPercent < 80 ? damaged() : good());
    // True only for a definite yes. Both "not charging" and "unknown" leave the mark alone, as
    // neither shows a fault.
    if (m_exam->charging == true)
        m_hardware.insert(QStringLiteral("charge"), good());
    Q_EMIT examChanged();
    setBanner(L10n::t(QStringLiteral("panic.examDone")), true);
    setBusy(&m_examBusy, false);
}

QString PanicAnalyzerController::hardwareReport() const
{
    QStringList lines{QStringLiteral("--- Inspección de funciones ---")};
    for (const auto& test : HardwareExamCatalog::tests()) {
        const QString state = m_hardware.value(test.key);
        // Anything that is neither good nor damaged, a missing mark included, prints as N/A.
        const QString word = state == good() ? QStringLiteral("OK")
                             : state == damaged() ? QStringLiteral("FALLA")
                                                  : QStringLiteral("N/A");
        lines << test.label + QStringLiteral(": ") + word;
    }
    // The failures are listed once more on a single line at the end; without any, that line is
    // left out.
    const QStringList failed = damagedTitles(m_hardware);
    if (!failed.isEmpty())
        lines << QStringLiteral("Fallos: ") + failed.join(QStringLiteral(", "));
    return lines.join(QLatin1Char('\n'));
}

QString PanicAnalyzerController::examUpdateText() const
{
    // Works without an exam too: a plain heading then stands above the marks.
    QString text = m_exam ? m_exam->report() : QStringLiteral("=== EXAMEN OrbelPos ===");
    text += QStringLiteral("\n\n") + hardwareReport();
    const QString log = logText();
    // The editor may hold any text; only an iOS panic is attached, cut to 4000 by graphemePrefix
    // to limit the note's length.
    if (!log.isEmpty() && PanicLogs::isIOSPanicLog(log))
        text += QStringLiteral("\n\n--- Panic adjunto ---\n") + PanicLogs::graphemePrefix(log, 4000);
    return text;
}

QCoro::Task<> PanicAnalyzerController::applyExamToJob()
{
    const auto bearer = token();
    if (m_jobId == 0 || !bearer) {
        setBanner(L10n::t(QStringLiteral("panic.pickSheet")), false);
        co_return;
    }
    seedHardware();
    // Sheet number and note are fixed before the first wait, so choosing another job meanwhile
    // cannot send this note to the wrong sheet.
    const qint64 jobId = m_jobId;
    const QString note = examUpdateText();
    QPointer<PanicAnalyzerController> self(this);

    // The stored sheet is read first so that its intake condition and its
    // other checklist entries survive the write.
    std::optional<QJsonObject> stored;
    QString readError;
    // Two addresses for reading the same sheet, tried in order until one answers. Only the error
    // of the last try is kept for the banner. The write further down uses the first form.
    const QStringList paths{QStringLiteral("job-sheet/%1").arg(jobId),
                            QStringLiteral("repair/job-sheets/%1").arg(jobId)};
    for (const QString& path : paths) {
        try {
            const QJsonObject reply = co_await APIClient::shared().getJSON(path, {}, *bearer);
            const QJsonValue data = reply.value(QStringLiteral("data"));
            // The sheet may come wrapped in "data" or as the reply itself.
            stored = data.isObject() ? data.toObject() : reply;
            break;
        } catch (...) {
            readError = errorText(std::current_exception());
        }
        if (!self)
            co_return;
    }
    // Needed besides the check in the loop, because a successful read leaves by break and passes
    // that one by.
    if (!self)
        co_return;
    // Without the stored sheet nothing is written, as the checklist sent would lack the entries
    // recorded earlier.
    if (!stored) {
        setBanner(readError, false);
        co_return;
    }

    // The server keeps the checklist it is sent: every stored check stays.
    // A mark goes under the check's title with the sheet's own words, where
    // the job page and the intake read it; a check left unmarked keeps what
    // the intake recorded.
    QJsonObject checklist = objectAt(*stored, "checklist");
    for (const auto& test : HardwareExamCatalog::tests()) {
        const QString mark = m_hardware.value(test.key, notApplicable());
        if (mark == good())
            checklist.insert(test.label, QStringLiteral("yes"));
        else if (mark == damaged())
            checklist.insert(test.label, QStringLiteral("no"));
        else if (!checklist.contains(test.label))
            checklist.insert(test.label, notApplicable());
    }
    QJsonObject body;
    body.insert(QStringLiteral("update_note"), note);
    body.insert(QStringLiteral("checklist"), checklist);
    const QStringList failed = damagedTitles(m_hardware);
    if (!failed.isEmpty()) {
        const QString value = QStringLiteral("Examen USB: fallas en ") + failed.join(QStringLiteral(", "));
        const QString before = JSONValue::textOr(*stored, "product_condition");
        QString condition = value;
        // Saving the same faults twice does not repeat the line. A stored "Rayado" becomes
        // "Rayado", a line break and the fault text; the next save finds that text at the end and
        // leaves it. Different faults add a further line. With no faults the field is not sent at
        // all.
        if (!before.isEmpty())
            condition = before.endsWith(value) ? before : before + QLatin1Char('\n') + value;
        body.insert(QStringLiteral("product_condition"), condition);
    }
    // Sent only when the exam read an IMEI, so an empty one cannot blank the stored number.
    if (m_exam && !m_exam->imei.isEmpty())
        body.insert(QStringLiteral("serial_no"), m_exam->imei);

    const QString path = QStringLiteral("job-sheet/%1").arg(jobId);
    // Each stored exam is one more note on the sheet: after a try that may
    // have arrived, the same exam saved again is held once, as a comment is.
    const APIClient::Repeat repeat = APIClient::sameBody("PUT", path, QJsonObject{{QStringLiteral("update_note"), note}});
    const WriteOutcome written = co_await APIClient::shared().put(path, body, *bearer, repeat);
    if (!self)
        co_return;
    if (!written.accepted()) {
        setBanner(written.message(), false);
        co_return;
    }
    setBanner(L10n::t(QStringLiteral("panic.examSaved")), true);
}

ExamPrintTemplate::Context
PanicAnalyzerController::printContext(const std::optional<PanicIPhoneBridge::Exam>& exam) const
{
    ExamPrintTemplate::Context c;
    std::optional<QJsonObject> job;
    for (const QJsonObject& j : m_jobs) {
        // A job without a readable id never matches, since an empty optional differs from any
        // number.
        if (JSONValue::toInt(j.value(QStringLiteral("id"))) == m_jobId) {
            job = j;
            break;
        }
    }
    c.business = m_session.businessName();
    c.logoURL = m_session.businessLogoURL().value_or(QString());
    // Full name from the profile, else the login name, else a neutral word.
    if (const auto profile = m_session.userProfile())
        c.technician = profile->displayName();
    else
        c.technician = m_session.username().value_or(QStringLiteral("Técnico"));
    const auto customer = selectedContact();
    c.customer = customer ? customer->name : QStringLiteral("\u2014");
    c.customerMobile = customer ? customer->mobile : QString();
    const auto jobNo = job ? JSONValue::textAt(*job, "job_sheet_no") : std::nullopt;
    // The sheet's own number if the job is in the loaded list; "#12" when job 12 is chosen but not
    // listed or has no number; "Sin hoja" when none is chosen.
    c.jobNo = jobNo ? *jobNo
                    : (m_jobId != 0 ? QStringLiteral("#") + QString::number(m_jobId) : QStringLiteral("Sin hoja"));
    c.date = QDateTime::currentDateTime();
    // The exam comes from the caller and may differ from m_exam, while marks and matches are those
    // now in the pane.
    c.exam = exam;
    c.hardware = m_hardware;
    c.matches = m_matches;
    c.standalone = true;
    return c;
}

QString PanicAnalyzerController::printTitle(const std::optional<PanicIPhoneBridge::Exam>& exam) const
{
    return QStringLiteral("Inspección ")
           + (exam && !exam->model.isEmpty() ? exam->model : QStringLiteral("equipo"));
}

void PanicAnalyzerController::printExam(const std::optional<PanicIPhoneBridge::Exam>& exam)
{
    // A report that does not come out says why on the banner; a PDF saved
    // instead says where it went.
    const QPointer<PanicAnalyzerController> self(this);
    HTMLPrintJob::run(ExamPrintTemplate::document(printContext(exam)), printTitle(exam), QUrl(), PrintRole::invoice,
                      [self](const PrintOutcome& outcome) {
                          if (!self)
                              return;
                          if (!outcome.printed)
                              self->setBanner(L10n::t(QStringLiteral("print.examNotPrinted")).arg(outcome.message).trimmed(), false);
                          else if (!outcome.message.isEmpty())
                              self->setBanner(outcome.message, true);
                      });
}

// ---- history and links ----

QCoro::Task<> PanicAnalyzerController::loadHistory()
{
    APIClient::Query query;
    if (!m_historyQuery.isEmpty())
        query.insert(QStringLiteral("q"), m_historyQuery);
    QPointer<PanicAnalyzerController> self(this);
    const QString path = QStringLiteral("panic-analyzer/history");
    const std::optional<QJsonObject> reply = co_await quietGet(path, query, "history:");
    // A failed read keeps the rows already shown.
    if (!self || !reply)
        co_return;
    m_history = JSONValue::toArray(reply->value(QStringLiteral("data")));
    // Rows are derived from m_history, so the two are replaced together, before the signal.
    m_historyRows = PanicHistoryRow::rows(m_history);
    Q_EMIT historyChanged();
}

QCoro::Task<> PanicAnalyzerController::searchJobs()
{
    APIClient::Query query;
    // Shares the history's search text. Unlike there, an empty search is sent as "%" and not left
    // out.
    query.insert(QStringLiteral("q"), m_historyQuery.isEmpty() ? QStringLiteral("%") : m_historyQuery);
    if (m_contactId != 0)
        query.insert(QStringLiteral("contact_id"), QString::number(m_contactId));
    QPointer<PanicAnalyzerController> self(this);
    const QString path = QStringLiteral("panic-analyzer/job-sheets");
    const std::optional<QJsonObject> reply = co_await quietGet(path, query, "job sheets:");
    if (!self || !reply)
        co_return;
    m_jobs = JSONValue::toArray(reply->value(QStringLiteral("job_sheets")));
    Q_EMIT jobsChanged();
}

QCoro::Task<> PanicAnalyzerController::openReport(qint64 id)
{
    QPointer<PanicAnalyzerController> self(this);
    const QString path = QStringLiteral("panic-analyzer/history/%1").arg(id);
    const APIClient::Query noQuery;
    const std::optional<QJsonObject> reply = co_await quietGet(path, noQuery, "report:");
    // On failure the present report stays, without a message.
    if (!self || !reply)
        co_return;
    applyResult(*reply);
    setTab(0);
}

QCoro::Task<> PanicAnalyzerController::linkJob(qint64 id)
{
    if (m_jobId == 0)
        co_return;
    const auto bearer = token();
    if (!bearer)
        co_return;
    // Kept so that the banner names the sheet that was sent, even if another is chosen during the
    // wait.
    const qint64 jobId = m_jobId;
    QJsonObject body;
    body.insert(QStringLiteral("job_sheet_id"), jobId);
    QPointer<PanicAnalyzerController> self(this);
    const QString path = QStringLiteral("panic-analyzer/history/%1/link-job-sheet").arg(id);
    const WriteOutcome written = co_await APIClient::shared().post(path, body, *bearer);
    if (!self)
        co_return;
    // On failure m_linkingId is left set, so the row stays in linking mode for another try.
    if (!written.accepted()) {
        setBanner(written.message(), false);
        co_return;
    }
    setLinkingId(0);
    setBanner(L10n::t(QStringLiteral("panic.linked")).arg(jobId), true);
    // The rows come from the server, so the new link shows only after this reload.
    co_await loadHistory();
}

QCoro::Task<> PanicAnalyzerController::unlinkJob(qint64 id)
{
    const auto bearer = token();
    if (!bearer)
        co_return;
    QPointer<PanicAnalyzerController> self(this);
    const QString path = QStringLiteral("panic-analyzer/history/%1/unlink-job-sheet").arg(id);
    // Empty on purpose: the path already names the analysis, and no sheet has to be chosen to undo
    // a link.
    const QJsonObject body;
    const WriteOutcome written = co_await APIClient::shared().post(path, body, *bearer);
    if (!self)
        co_return;
    if (!written.accepted()) {
        setBanner(written.message(), false);
        co_return;
    }
    setBanner(L10n::t(QStringLiteral("panic.unlinked")), true);
    co_await loadHistory();
}
