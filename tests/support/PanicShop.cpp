/*
 * Registers the panic analyzer's routes on a FakeBackend and answers them from lists in memory. A
 * posted log goes through addAnalysis, which matches it against the patterns, appends the record
 * to analyses and returns a copy; the other routes read or change stored records through
 * findAnalysis and findJob. Job sheets stay in the caller's list, so a PUT changes them there. The
 * handlers capture this object and use that list by reference, so both must outlive the last
 * request.
 */
#include "support/PanicShop.h"

#include "support/FakeBackend.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

namespace orbel::test {

namespace {

using Reply = FakeBackend::Reply;

// Text that isn't a number gives 0. addAnalysis hands out ids from 1, so such a request finds none
// of its records.
qint64 idParam(const FakeBackend::Request& request)
{
    return request.params.value(QStringLiteral("id")).toLongLong();
}

bool containsAny(const QJsonObject& object, const QStringList& keys, const QString& needle)
{
    for (const QString& key : keys) {
        const QJsonValue v = object.value(key);
        // toString() on a JSON number gives an empty string, so numbers are converted first. That
        // conversion keeps six significant digits, which is why long values to be searched, like
        // serial_no, are stored as strings.
        const QString text = v.isDouble() ? QString::number(v.toDouble()) : v.toString();
        if (text.contains(needle, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

QList<PanicShop::Pattern> PanicShop::defaultPatterns()
{
    // The first string of a row is looked for in the log, the second is sent back as
    // pattern_value: a log with "DCP" reports "DCP display pipe". Needles are plain substrings, so
    // a short new one may also match inside other words. Findings come out in this order.
    return {
        {"ANS2", "ANS2 NAND timeout", "Almacenamiento NAND", "El controlador de almacenamiento no respondió.",
         "Revise la NAND y su alimentación.", "high"},
        {"tristar", "Tristar charge IC", "Chip de carga", "Fallo del controlador de carga.",
         "Cambie el puerto o el IC de carga.", "medium"},
        {"PMU", "PMU voltage drop", "Energía", "Caída de tensión en la PMU.", "Revise la batería y la PMU.", "high"},
        {"baseband", "Baseband modem crash", "Módem", "El módem dejó de responder.", "Revise la antena y el módem.",
         "medium"},
        {"DCP", "DCP display pipe", "Pantalla", "La tubería de pantalla falló.", "Pruebe otra pantalla.", "low"},
        {"camera", "ISP camera hang", "Cámara", "El procesador de imagen se colgó.", "Desconecte las cámaras y pruebe.",
         "medium"},
        {"codec", "Audio codec reset", "Audio", "El códec de audio se reinició.", "Revise el flex de audio.", "low"},
        {"Pearl", "Pearl Face ID", "Face ID", "El módulo Face ID no respondió.", "Revise el flex del proyector.",
         "medium"},
        {"AGX", "AGX GPU hang", "GPU", "La GPU dejó de responder.", "Placa: requiere microsoldadura.", "high"},
        {"thermal", "Thermal sensor missing", "Térmico", "Falta un sensor de temperatura.",
         "Revise los flex con sensor.", "medium"},
        {"watchdog", "watchdog timeout", "Watchdog", "Un proceso no respondió al watchdog.",
         "Actualice iOS y observe.", "low"},
    };
}

QString PanicShop::samplePanic(const QStringList& needles, const QString& product)
{
    // Two JSON objects on two lines, holding the three fields addAnalysis extracts: os_version,
    // product and panicString. The needles "ANS2" and "PMU" become "ANS2 / PMU" and hit both
    // patterns. They are inserted unescaped, so a double quote in one would end panicString early.
    return QStringLiteral("{\"bug_type\":\"210\",\"timestamp\":\"2026-12-01 10:22:03.00 +0100\","
                          "\"os_version\":\"iPhone OS 17.5 (21F79)\",\"incident_id\":\"5B3C\"}\n"
                          "{\"product\":\"%1\",\"panicString\":\"panic(cpu 2 caller 0xfffffff0): %2\"}\n")
        .arg(product, needles.join(QStringLiteral(" / ")));
}

QList<QJsonObject> PanicShop::seedJobSheets()
{
    // Sheets 301 and 303 share contact 3, so filtering by that contact gives two of the three.
    // Sheet 303 has no serial number, and only 301 has a condition and a checklist.
    return {
        QJsonObject{{"id", 301}, {"job_sheet_no", "JS-0301"}, {"contact_id", 3}, {"customer_name", "Ana Pérez"},
                    {"serial_no", "356789012345678"}, {"product_condition", "Rayones en la tapa"},
                    {"checklist", QJsonObject{{"Cargador", "yes"}}}},
        QJsonObject{{"id", 302}, {"job_sheet_no", "JS-0302"}, {"contact_id", 4}, {"customer_name", "Luis Gómez"},
                    {"serial_no", "F2LXK0QJHG7F"}},
        QJsonObject{{"id", 303}, {"job_sheet_no", "JS-0303"}, {"contact_id", 3}, {"customer_name", "Ana Pérez"}},
    };
}

PanicShop::PanicShop(FakeBackend& server, QList<QJsonObject>& jobSheets, std::function<QString(qint64)> customerName)
    : patterns(defaultPatterns())
    , chips{QStringLiteral("A15"), QStringLiteral("A16"), QStringLiteral("A17"), QStringLiteral("M2")}
    , m_server(server)
    , m_jobs(jobSheets)
    , m_customerName(std::move(customerName))
{
    // Patterns and chips are read when the request comes in, so a test that changes them later
    // sees the change in the next reply.
    m_server.on("GET", "panic-analyzer/status", [this](const FakeBackend::Request&) {
        return Reply::json(QJsonObject{{"success", true},
                                       {"pattern_count", int(patterns.size())},
                                       {"chip_series", QJsonArray::fromStringList(chips)}});
    });
    m_server.on("POST", "panic-analyzer/analyze", [this](const FakeBackend::Request& request) {
        const QJsonObject body = request.json();
        const QString log = body.value("log_content").toString();
        // Refused before addAnalysis runs, so a blank log uses up no id and leaves nothing in the
        // history.
        if (log.trimmed().isEmpty())
            return Reply::json(QJsonObject{{"success", false}, {"msg", "El registro llegó vacío."}});
        // Only a JSON number asks for a link; null, a string or a missing key leaves the analysis
        // unlinked. A number that fits no sheet is also dropped, in addAnalysis, without an error.
        const QJsonValue job = body.value("job_sheet_id");
        QJsonObject analysis = addAnalysis(log, body.value("contact_id").toInteger(),
                                           body.value("original_filename").toString(),
                                           job.isDouble() ? std::optional<qint64>(job.toInteger()) : std::nullopt);
        // A chip series in the request overrides the derived one. addAnalysis returned a copy, so
        // the stored record is replaced too; otherwise this reply and the history would disagree.
        if (body.contains("chip_series")) {
            analysis["chip_series"] = body.value("chip_series");
            *findAnalysis(analysis.value("id").toInteger()) = analysis;
        }
        const qint64 id = analysis.value("id").toInteger();
        return Reply::json(QJsonObject{{"success", true},
                                       {"analysis", analysis},
                                       {"result", QJsonObject{{"matches", analysis.value("results")},
                                                              {"panic_excerpt", analysis.value("panic_excerpt")},
                                                              {"metadata", QJsonObject{{"device_model", analysis.value("device_model")},
                                                                                       {"os_version", analysis.value("os_version")}}},
                                                              {"chip_series", analysis.value("chip_series")}}},
                                       {"id", id}});
    });
    m_server.on("GET", "panic-analyzer/history", [this](const FakeBackend::Request& request) {
        const QString q = request.queryValue("q").value_or(QString()).trimmed();
        QJsonArray out;
        for (auto it = analyses.crbegin(); it != analyses.crend(); ++it) {
            const QJsonObject entry = listEntry(*it);
            if (q.isEmpty() || q == QLatin1String("%")
                || containsAny(entry, {"customer_name", "device_model", "original_filename", "job_sheet_no", "chip_series"}, q))
                out.append(entry);
        }
        return Reply::json(QJsonObject{{"success", true}, {"data", out}});
    });
    m_server.on("GET", "panic-analyzer/history/:id", [this](const FakeBackend::Request& request) {
        const QJsonObject* found = findAnalysis(idParam(request));
        if (!found)
            return Reply::json(QJsonObject{{"success", false}, {"message", "Análisis no encontrado."}}, 404);
        return Reply::json(QJsonObject{{"success", true},
                                       {"analysis", *found},
                                       {"result", QJsonObject{{"matches", found->value("results")},
                                                              {"panic_excerpt", found->value("panic_excerpt")},
                                                              {"metadata", QJsonObject{{"device_model", found->value("device_model")},
                                                                                       {"os_version", found->value("os_version")}}},
                                                              {"chip_series", found->value("chip_series")}}}});
    });
    m_server.on("GET", "panic-analyzer/job-sheets", [this](const FakeBackend::Request& request) {
        const QString q = request.queryValue("q").value_or(QString()).trimmed();
        const auto contact = request.queryValue("contact_id");
        QJsonArray out;
        for (auto it = m_jobs.crbegin(); it != m_jobs.crend(); ++it) {
            const QJsonObject& job = *it;
            // Without contact_id there is no contact filter. With both filters a sheet must pass
            // each: of the seeded sheets, contact 3 and "0303" leave only JS-0303.
            if (contact && job.value("contact_id").toInteger() != contact->toLongLong())
                continue;
            if (!q.isEmpty() && q != QLatin1String("%")
                && !containsAny(job, {"job_sheet_no", "customer_name", "serial_no"}, q))
                continue;
            // The label goes onto a copy, so the sheets in the caller's list don't gain the extra
            // key.
            QJsonObject entry = job;
            entry["label"] = job.value("job_sheet_no");
            out.append(entry);
        }
        return Reply::json(QJsonObject{{"success", true}, {"job_sheets", out}});
    });
    // The analyses linked to one job sheet (the job sheet page's card).
    m_server.on("GET", "panic-analyzer/job-sheet/:id", [this](const FakeBackend::Request& request) {
        const qint64 jobId = idParam(request);
        QJsonArray out;
        for (auto it = analyses.crbegin(); it != analyses.crend(); ++it) {
            // toInteger() gives 0 for a missing key, so without the contains() test a request for
            // id 0 would return the unlinked analyses.
            if (it->value("job_sheet_id").toInteger() == jobId && it->contains("job_sheet_id"))
                out.append(*it);
        }
        return Reply::json(QJsonObject{{"success", true}, {"data", out}});
    });
    m_server.on("POST", "panic-analyzer/history/:id/link-job-sheet", [this](const FakeBackend::Request& request) {
        QJsonObject* analysis = findAnalysis(idParam(request));
        const qint64 jobId = request.json().value("job_sheet_id").toInteger();
        const QJsonObject* job = findJob(jobId);
        // Both are checked before anything is written, so a failed link changes nothing. The
        // sheet's number is copied into the analysis; a later PUT that changes it doesn't reach
        // analyses already linked.
        if (!analysis || !job)
            return Reply::json(QJsonObject{{"success", false}, {"message", "Hoja o análisis no encontrado."}}, 404);
        (*analysis)["job_sheet_id"] = jobId;
        (*analysis)["job_sheet_no"] = job->value("job_sheet_no");
        return Reply::json(QJsonObject{{"success", true}});
    });
    m_server.on("POST", "panic-analyzer/history/:id/unlink-job-sheet", [this](const FakeBackend::Request& request) {
        QJsonObject* analysis = findAnalysis(idParam(request));
        if (!analysis)
            return Reply::json(QJsonObject{{"success", false}, {"message", "Análisis no encontrado."}}, 404);
        // The keys are removed, not zeroed, so the record looks like one that never had a link.
        // Unlinking it a second time succeeds as well.
        analysis->remove("job_sheet_id");
        analysis->remove("job_sheet_no");
        return Reply::json(QJsonObject{{"success", true}});
    });
    m_server.on("GET", "job-sheet/:id", [this](const FakeBackend::Request& request) {
        const QJsonObject* job = findJob(idParam(request));
        if (!job)
            return Reply::json(QJsonObject{{"success", false}, {"message", "Hoja no encontrada."}}, 404);
        return Reply::json(QJsonObject{{"success", true}, {"data", *job}});
    });
    m_server.on("PUT", "job-sheet/:id", [this](const FakeBackend::Request& request) {
        QJsonObject* job = findJob(idParam(request));
        if (!job)
            return Reply::json(QJsonObject{{"success", false}, {"message", "Hoja no encontrada."}}, 404);
        const QJsonObject body = request.json();
        // Recorded only once the sheet is found: a PUT to an unknown id answers 404 and isn't
        // listed here.
        jobSheetWrites.append({idParam(request), body});
        // Merges at the top level only: keys missing from the body keep their value, but a nested
        // object is replaced whole. A checklist sent for sheet 301 without "Cargador" loses that
        // entry.
        for (auto it = body.begin(); it != body.end(); ++it)
            (*job)[it.key()] = it.value();
        return Reply::json(QJsonObject{{"success", true}, {"data", *job}});
    });
}

QJsonObject PanicShop::addAnalysis(const QString& log, qint64 contactId, const QString& filename,
                                   std::optional<qint64> jobSheetId, const QString& createdAt)
{
    QJsonArray results;
    // One log can collect several findings. A log without any is still stored, with empty results
    // and a match_count of 0.
    for (const Pattern& p : patterns) {
        if (log.contains(p.needle, Qt::CaseInsensitive)) {
            results.append(QJsonObject{{"pattern_value", p.patternValue},
                                       {"title", p.title},
                                       {"diagnosis", p.diagnosis},
                                       {"fix", p.fix},
                                       {"confidence", p.confidence}});
        }
    }
    // The fields are searched as text because a log like samplePanic's is two JSON objects, not
    // one document. The first occurrence counts and ends at the next quote. Product and version
    // need at least one character, while panicString may be empty.
    static const QRegularExpression productRe(QStringLiteral("\"product\"\\s*:\\s*\"([^\"]+)\""));
    static const QRegularExpression osRe(QStringLiteral("\"os_version\"\\s*:\\s*\"([^\"]+)\""));
    static const QRegularExpression panicRe(QStringLiteral("\"panicString\"\\s*:\\s*\"([^\"]*)\""));
    const auto product = productRe.match(log);
    const auto os = osRe.match(log);
    const auto panic = panicRe.match(log);
    // Ids follow the order of calls. A product starting with "iPhone15", such as samplePanic's
    // default, gives A16, and a different or missing one A15. Without a panicString the excerpt is
    // the log's first 300 characters.
    QJsonObject analysis{
        {"id", m_nextId++},
        {"created_at", createdAt.isEmpty() ? QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm") : createdAt},
        {"contact_id", contactId},
        {"customer_name", m_customerName ? m_customerName(contactId) : QStringLiteral("Cliente #%1").arg(contactId)},
        {"device_model", product.hasMatch() ? product.captured(1) : QString()},
        {"os_version", os.hasMatch() ? os.captured(1) : QString()},
        {"chip_series", product.hasMatch() && product.captured(1).startsWith("iPhone15") ? "A16" : "A15"},
        {"original_filename", filename},
        {"results", results},
        {"match_count", int(results.size())},
        {"panic_excerpt", panic.hasMatch() ? panic.captured(1) : log.left(300)},
    };
    if (jobSheetId) {
        if (const QJsonObject* job = findJob(*jobSheetId)) {
            analysis["job_sheet_id"] = *jobSheetId;
            analysis["job_sheet_no"] = job->value("job_sheet_no");
        }
    }
    // The list and the caller get separate values, so the link has to be set before this line, and
    // later changes go through findAnalysis.
    analyses.append(analysis);
    return analysis;
}

QJsonObject PanicShop::listEntry(const QJsonObject& analysis) const
{
    QJsonObject entry = analysis;
    entry.remove("results");
    entry.remove("panic_excerpt");
    return entry;
}

// The pointer leads into the list itself, so writing through it changes the stored record. Don't
// keep it across an append, which may move the elements.
QJsonObject* PanicShop::findAnalysis(qint64 id)
{
    for (QJsonObject& a : analyses) {
        if (a.value("id").toInteger() == id)
            return &a;
    }
    return nullptr;
}

// Searches the caller's list; with duplicate ids the first sheet wins.
QJsonObject* PanicShop::findJob(qint64 id)
{
    for (QJsonObject& j : m_jobs) {
        if (j.value("id").toInteger() == id)
            return &j;
    }
    return nullptr;
}

} // namespace orbel::test
