// The development shop's repair workshop: 80 job sheets in every stage and
// service type, some invoiced, with photos (served as pictures), events,
// parts, a signature, USB exams and linked panic analyses; the repair
// metadata with its statuses; the server's print format and the deletes of
// a signature or a photo.
#include "DevShop.h"

#include "support/CounterShop.h"
#include "support/FakeBackend.h"
#include "support/PanicShop.h"
#include "support/RepairCatalogShop.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using orbel::test::FakeBackend;

namespace {

// Seeds the workshop's job sheets and adds the HTTP routes that read and change them. seededJob
// derives a sheet from its number alone, picking statuses, devices, invoices, photos and other
// extras by remainders, so a given number and start time give the same sheet. serveRepair puts the
// sheets in the counter shop's jobSheets list, which must already exist, and its handlers look up
// and edit that same list, so a change shows in the next reply. The status table below feeds the
// seeds, the metadata and the status changes alike. printHtml and picture build the two kinds of
// content that are not plain JSON.
struct Status
{
    int id;
    const char* name;
    const char* color;
    bool completed;
};

// The position is not the id: seededJob picks by n % 5, and position 0 holds id 2. The handlers
// search by id instead, so they do not depend on the order.
const Status statuses[] = {{2, "Recibido", "#0ea5e9", false},      {3, "En reparación", "#f59e0b", false},
                           {4, "Listo", "#22c55e", true},          {5, "Entregado", "#6366f1", false},
                           {6, "Esperando repuesto", "#ef4444", false}};
// seededJob indexes these tables with literal remainders (n % 8 here, n % 5 for devices and
// faults, n % 3 for services). A table and its remainder must change together, or an index runs
// past the end or some entries are not used.
const char* const customers[] = {"Ana Pérez", "Luis Gómez", "María Rodríguez", "Carlos Herrera", "Sofía Castillo",
                                 "Jorge Vega", "Lucía Morales", "Pedro Sánchez"};
// The order carries meaning: seededJob takes position 2 as the Samsung device and position 4 as
// the tablet, so moving an entry means changing those tests too.
const char* const devices[] = {"iPhone 13", "iPhone 13 Pro", "Galaxy S21", "iPhone 15 Pro", "iPad Air"};
const char* const faults[] = {"Pantalla rota", "No carga", "Batería dura poco", "Cámara borrosa", "Se apaga solo"};
const char* const services[] = {"carry_in", "pick_up", "on_site"};

// The completed flag goes out as the number 1 or 0, not as a JSON boolean.
QJsonObject statusObject(const Status& s)
{
    return QJsonObject{{"id", s.id}, {"name", QString::fromUtf8(s.name)}, {"color", s.color}, {"is_completed_status", s.completed ? 1 : 0}};
}

// Builds one sheet from n and the seeding time, with no other input. The common fields come first
// and the extras are inserted after them. Inserting an existing key replaces its value, so a later
// block wins over an earlier one. The remainders overlap on purpose of variety: n = 12 has an
// invoice, a last event and photos at once.
QJsonObject seededJob(int n, const QDateTime& now)
{
    const qint64 id = 200 + n;
    const Status& status = statuses[n % 5];
    // Each step of n goes seven hours further back, so sheet 200 is dated at the seeding time and
    // sheet 203 is 21 hours older. A rising n therefore gives the list from newest to oldest.
    const QDateTime created = now.addSecs(-3600LL * 7 * n);
    const QString createdText = created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Half an hour after the sheet, but never after now: an event dated ahead
    // would sort above every change made while the shop runs.
    const QString commentedText
        = std::min(created.addSecs(1800), now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Worked through for n = 5: id 205, number JS-0205 (padded to four digits), mobile 6105-1005,
    // serial 35678901234505, contact 102, location 2. When n % 7 is 3 the serial is an empty
    // string, but the key is still present.
    QJsonObject job{{"id", id},
                    {"job_sheet_no", QStringLiteral("JS-%1").arg(id, 4, 10, QLatin1Char('0'))},
                    {"customer_name", QString::fromUtf8(customers[n % 8])},
                    {"contact_id", 101 + n % 2},
                    {"customer_mobile", QStringLiteral("6%1-%2").arg(100 + n % 900).arg(1000 + n)},
                    {"serial_no", n % 7 == 3 ? QString() : QStringLiteral("35%1").arg(678901234500LL + n)},
                    {"status", statusObject(status)},
                    {"status_id", status.id},
                    {"service_type", QString::fromLatin1(services[n % 3])},
                    {"device_model", QString::fromUtf8(devices[n % 5])},
                    {"brand", n % 5 == 2 ? "Samsung" : "Apple"},
                    {"defects", QString::fromUtf8(faults[n % 5])},
                    {"product_condition", "Rayones leves en el marco"},
                    {"product_configuration", "Cargador y funda"},
                    {"estimated_cost", 25.0 + (n * 13) % 180},
                    {"location_id", 1 + n % 2},
                    {"created_at", createdText},
                    {"updated_at", created.addSecs(3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                    {"checklist", QJsonObject{{"Pantalla", n % 2 ? "yes" : "no"}, {"Cámara", "yes"}, {"Altavoz", "not_applicable"}}}};
    // The total repeats the formula of estimated_cost, so the invoice and the estimate agree. The
    // remainder is taken before the addition: n = 20 gives 260 % 180 = 80 and a total of 105.00.
    // If one formula changes, the other must follow.
    if (n % 4 == 0) {
        job.insert("invoice_count", 1);
        job.insert("invoices", QJsonArray{QJsonObject{{"id", 9500 + n}, {"invoice_no", QStringLiteral("F-%1").arg(9500 + n)},
                                                      {"final_total", 25.0 + (n * 13) % 180},
                                                      {"transaction_date", createdText}, {"payment_status", "paid"}}});
    }
    if (n % 3 == 0) {
        // The plus binds tighter than the conditional, so the status name joins only the "Estado"
        // text. n = 3 gives the customer's call, n = 6 gives "Estado: En reparación".
        job.insert("last_event", n % 2 ? QStringLiteral("Comentario: cliente llamó") : QStringLiteral("Estado: ") + QString::fromUtf8(status.name));
        job.insert("last_event_at", commentedText);
    }
    QJsonArray activities;
    activities.append(QJsonObject{{"type", "status"}, {"description", "status_changed"}, {"created_at", createdText}, {"user", "cajero"},
                                  {"updated_status", "Recibido"}, {"update_note", "Hoja creada"}, {"employee_name", "Cajero Demo"}});
    // The history runs from newest to oldest. The comment is dated no earlier than the creation
    // event, so it goes in front of it; the PUT handler below adds its events at the front too.
    if (n % 3 == 0)
        activities.prepend(QJsonObject{{"type", "comment"}, {"description", "comment"},
                                       {"update_note", "El cliente pregunta por el avance"},
                                       {"created_at", commentedText},
                                       {"user", "cajero"}, {"employee_name", "Cajero Demo"}});
    job.insert("activities", activities);
    // The parts appear under two keys and in two shapes. In parts_used the second entry has name
    // instead of product_name, and its quantity and price are strings, so a reader has to cope
    // with numbers and text in the same list.
    if (n % 5 == 1) {
        job.insert("parts", QJsonArray{QJsonObject{{"product_name", "Pantalla OLED"}, {"quantity", 1}, {"unit_price", 89.5}}});
        job.insert("parts_used", QJsonArray{QJsonObject{{"product_name", "Pantalla OLED"}, {"sub_sku", "PAN-OLED-13"},
                                                        {"quantity", 1}, {"unit_price_inc_tax", 89.5}},
                                            QJsonObject{{"name", "Adhesivo"}, {"quantity", "2"}, {"unit_price_inc_tax", "3.25"}}});
    }
    job.insert("brand_name", n % 5 == 2 ? "Samsung" : "Apple");
    job.insert("device_model_name", QString::fromUtf8(devices[n % 5]));
    job.insert("device_name", n % 5 == 4 ? QString::fromUtf8("Tableta") : QString::fromUtf8("Teléfono"));
    job.insert("technician_name", n % 2 ? QString::fromUtf8("Rafael Núñez") : QString());
    job.insert("delivery_date", now.date().addDays(n % 4).toString(Qt::ISODate));
    // On some sheets this text does not last: n = 5 passes this test and also the USB exam block
    // further down, which replaces it.
    job.insert("comment_by_ss", n % 4 == 1 ? QString::fromUtf8("Se revisó el conector de carga.") : QString());
    if (n % 7 == 2) {
        job.insert("security_pwd", "2580");
        job.insert("security_pattern", "L invertida");
        job.insert("custom_field_1", "Caja original");
    }
    // The address must match the picture routes in serveRepair, which step through n by 6 and
    // build the same file name. With another divisor here, some photos would have no route.
    if (n % 6 == 0)
        job.insert("media", QJsonArray{QJsonObject{{"id", 7000 + n}, {"display_name", "Frente.svg"},
                                                   {"display_url", QStringLiteral("/uploads/repair/%1-frente.svg").arg(id)}}});
    // The signature is stored under both pairs of key names, with and without the customer_
    // prefix. The signature delete removes all four, so a pair added here has to be added there.
    if (n == 1) {
        job.insert("signature", "/uploads/repair/firma-201.svg");
        job.insert("signed_at", createdText);
        job.insert("customer_signature", "/uploads/repair/firma-201.svg");
        job.insert("customer_signed_at", createdText);
    }
    // Twelve is a multiple of 6, so this sheet already holds photo 7012. The array is copied out,
    // extended and inserted again, because value() returns a copy. The added entries, one with id
    // 7112 and one with no id, reuse the address of the first photo, which has a route.
    if (n == 12) {
        // Two more photos: one by its plain address, one by its path.
        QJsonArray media = job.value("media").toArray();
        media.append(QJsonObject{{"id", 7100 + n}, {"file_name", "Trasera.svg"},
                                 {"url", QStringLiteral("/uploads/repair/%1-frente.svg").arg(id)}});
        media.append(QJsonObject{{"display_path", QStringLiteral("uploads/repair/%1-frente.svg").arg(id)}});
        job.insert("media", media);
    }
    // Eight is a multiple of 4, so this sheet also has the older invoices key, with invoice 9508.
    // The ids from 9600 up stay clear of the 9500 + n used there.
    if (n == 8) {
        // The server's newer key: a paid invoice, a partial one known by
        // its sale only, and one without a sale.
        job.insert("linked_invoices",
                   QJsonArray{QJsonObject{{"id", 9600}, {"invoice_no", "F-9600"}, {"payment_status", "paid"}, {"transaction_date", createdText}},
                              QJsonObject{{"transaction_id", 9601}, {"invoice_no", "F-9601"}, {"payment_status", "partial"},
                                          {"transaction_date", createdText}},
                              QJsonObject{{"payment_status", "due"}}});
    }
    // Writes an exam report as the technician's comment, one field to a line. For n = 25 it reads
    // iPhone 13, battery 80 + 25 % 19 = 86%, and 300 + 175 = 475 charge cycles.
    if (n % 10 == 5) {
        job.insert("comment_by_ss", QStringLiteral("=== EXAMEN USB OrbelPos ===\nEquipo: %1\nSalud batería: %2%\nCiclos de carga: %3\nPantalla: bien")
                                        .arg(QString::fromUtf8(devices[n % 5]))
                                        .arg(80 + n % 19)
                                        .arg(300 + n * 7));
        job.insert("technician_name", "Rafael Núñez");
    }
    return job;
}

// The server's print format of a job sheet: its own inspection block and
// tables (the program removes them), the checklist and the three places the
// program's exam block may go.
QString printHtml(const QJsonObject& job)
{
    // Going through a variant lets numbers as well as strings become text, and a missing key gives
    // an empty string. The escaping keeps markup in a sheet's fields from becoming part of the
    // page.
    const auto e = [&job](const char* key) { return job.value(QLatin1String(key)).toVariant().toString().toHtmlEscaped(); };
    QString checklist;
    const QJsonObject checks = job.value("checklist").toObject();
    // QJsonObject iterates in key order, so the rows come out sorted by name, not in the order in
    // which the checklist was written.
    for (auto it = checks.begin(); it != checks.end(); ++it)
        checklist += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(it.key().toHtmlEscaped(), it.value().toString().toHtmlEscaped());
    QString comment = e("comment_by_ss");
    // The line breaks are put in after e() has escaped the text. The other way round, the br tags
    // themselves would be escaped and printed as text.
    comment.replace(QLatin1String("\n"), QLatin1String("<br>"));
    // The nine values go in through a single arg call, which fills the places in one pass. A
    // percent sign inside a value, as in an exam's battery line, is therefore not taken for
    // another place. With chained calls, a customer's text holding %8 would be filled in by a
    // later one.
    return QStringLiteral(
               "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{font:13px sans-serif;color:#1b2330;padding:24px}"
               "h1{font-size:22px} table{border-collapse:collapse;margin:8px 0} td{border:1px solid #ccd;padding:4px 8px}</style></head><body>"
               "<h1>Hoja de trabajo %1</h1>"
               "<table class=\"info\"><tr><td>Cliente</td><td>%2</td></tr><tr><td>Teléfono</td><td>%3</td></tr>"
               "<tr><td>IMEI / Serie</td><td>%4</td></tr><tr><td>Equipo</td><td>%5</td></tr><tr><td>Falla</td><td>%6</td></tr></table>"
               "<div class=\"insp\"><b>Inspección del servidor</b></div>"
               "<table class=\"insp-h\"><tr><td>Inspección del equipo</td></tr></table>"
               "<table class=\"insp-tbl\"><tr><td>Pantalla</td><td>Sí</td></tr></table>"
               "<table><tr><td>Powers on</td><td>Yes</td></tr></table>"
               "<table><tr><td>Disk / SSD</td><td>OK</td></tr></table>"
               "<h3>LISTA DE VERIFICACIÓN</h3><table>%7</table>"
               "<div><b>Comentario del técnico</b><br>Técnico: %8</div>"
               "<h4>REPAIR::LANG.COMMENTS</h4><p>Presupuesto: $%9</p>"
               "<h4>TÉRMINOS Y CONDICIONES</h4><p>El equipo no retirado en 90 días pasa a depósito.</p>"
               "</body></html>")
        .arg(e("job_sheet_no"), e("customer_name"), e("customer_mobile"), e("serial_no"), e("device_model"), e("defects"), checklist,
             comment.isEmpty() ? QStringLiteral("—") : comment, QString::number(job.value("estimated_cost").toDouble(), 'f', 2));
}

// A plain colour PNG, written by hand (the server links no Gui): the
// program draws no SVG from a server.
QByteArray picture(const QString& label, const char* color)
{
    Q_UNUSED(label);
    // The CRC-32 that PNG puts after each chunk, worked out bit by bit without a table. The cast
    // to quint8 matters where char is signed: a byte above 127 would otherwise spread its sign
    // over the upper bits. The inner mask is all ones when the low bit is set and zero when it is
    // not, which replaces a branch.
    const auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xffffffffu;
        for (const char byte : bytes) {
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    // PNG stores its integers with the most significant byte first, whatever the machine's own
    // order. A width of 320 becomes the bytes 00 00 01 40.
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xff);
        return b;
    };
    // The length counts the data alone, while the checksum covers the type and the data. Mixing up
    // the two makes a decoder reject the chunk.
    const auto chunk = [&](const QByteArray& type, const QByteArray& data) {
        return be32(quint32(data.size())) + type + data + be32(crc(type + data));
    };
    const int w = 320;
    const int h = 220;
    const uint rgb = QByteArray(color + 1).toUInt(nullptr, 16);
    // Each PNG row starts with a filter byte, and the zero left at index 0 means no filter. The
    // pixels therefore start at index 1, and a row is 1 + 3 * 320 = 961 bytes long.
    QByteArray row(1 + 3 * w, '\0');
    for (int x = 0; x < w; ++x) {
        row[1 + 3 * x] = char((rgb >> 16) & 0xff);
        row[2 + 3 * x] = char((rgb >> 8) & 0xff);
        row[3 + 3 * x] = char(rgb & 0xff);
    }
    // After the size come 8 bits per channel, colour type 2 (RGB), and zeros for compression,
    // filter and no interlacing. The explicit length of 5 is needed because the literal contains
    // zero bytes, at which a plain conversion would stop.
    const QByteArray header = be32(w) + be32(h) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // qCompress is a zlib stream behind a four-byte length.
    const QByteArray pixels = qCompress(row.repeated(h)).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", pixels) + chunk("IEND", {});
}

} // namespace

namespace orbel::dev {

// Fills the shared list first and then adds the routes. The handlers capture this and read the
// list when a request comes in, so the shop must outlive the serving of requests.
void DevShop::serveRepair()
{
    // Seeded history ends before the moment the shop starts, so a change
    // made now is the newest: it sorts first in the list and the timeline.
    QDateTime now(m_options.today, QTime(17, 0));
    // With today's date and the clock at 10:00, 17:00 is still to come, so the seeds end at 09:00
    // instead. A date in the past keeps its 17:00.
    if (now > QDateTime::currentDateTime())
        now = QDateTime::currentDateTime().addSecs(-3600);
    QList<QJsonObject>& jobs = m_counter->jobSheets;
    for (int n = 0; n < repairJobCount; ++n)
        jobs.append(seededJob(n, now));
    QJsonArray statusList;
    for (const Status& s : statuses)
        statusList.append(statusObject(s));
    // The catalogue grows when the wizard creates a brand, device type or
    // model; the metadata lists it as it stands.
    m_repairCatalog = std::make_unique<orbel::test::RepairCatalogShop>(
        m_server, QList<QJsonObject>{QJsonObject{{"id", 1}, {"name", "Apple"}}, QJsonObject{{"id", 2}, {"name", "Samsung"}}},
        QList<QJsonObject>{QJsonObject{{"id", 1}, {"name", "Teléfono"}}, QJsonObject{{"id", 2}, {"name", "Tableta"}}},
        QList<QJsonObject>{QJsonObject{{"id", 12}, {"name", "iPhone 13"}, {"brand_id", 1}},
                           QJsonObject{{"id", 31}, {"name", "Galaxy S21"}, {"brand_id", 2}}});
    const QJsonObject metadata{
        {"statuses", statusList},
        {"locations", QJsonArray{QJsonObject{{"id", 1}, {"name", "Tienda Central"}}, QJsonObject{{"id", 2}, {"name", "Sucursal Norte"}}}},
        {"technicians", QJsonArray{QJsonObject{{"id", 1}, {"first_name", "Rafael"}, {"last_name", "Núñez"}}}},
        // The workshop's suggestion lists, under the keys its job sheet
        // settings use: the faults its sheets are written with, the usual
        // physical conditions and the accessories taken in.
        {"jobsheet_settings",
         QJsonObject{{"problem_reported_by_customer", [] {
                          QJsonArray list;
                          for (const char* fault : faults)
                              list.append(QString::fromUtf8(fault));
                          return list;
                      }()},
                     {"product_condition", QJsonArray{"Rayones leves en el marco", "Pantalla astillada", "Tapa trasera rota"}},
                     {"product_configuration", QJsonArray{"Cargador", "Funda", "Caja"}}}}};
    // Added after the job sheet routes, so "metadata" is not read as an id.
    m_server.on("GET", "repair/job-sheets/metadata", [this, metadata](const FakeBackend::Request&) {
        // The handler holds its own copy of the fixed part and copies it again for each request.
        // The three catalogue lists are added fresh each time, so an entry created a moment ago is
        // in the next reply.
        QJsonObject data = metadata;
        data.insert("brands", m_repairCatalog->brandArray());
        data.insert("devices", m_repairCatalog->deviceArray());
        data.insert("models", m_repairCatalog->modelArray());
        return FakeBackend::Reply::json(QJsonObject{{"data", data}});
    });
    m_server.on("GET", "repair/job-sheets", [this](const FakeBackend::Request& request) {
        QList<QJsonObject> found;
        // Trimming and lowercasing make the search ignore outer spaces and case. A missing or
        // blank search matches the whole list; otherwise the text may stand anywhere in the sheet
        // number, the customer's name or the serial.
        const QString search = request.queryValue(QStringLiteral("search")).value_or(QString()).trimmed().toLower();
        for (const QJsonObject& job : std::as_const(m_counter->jobSheets)) {
            if (search.isEmpty() || job.value("job_sheet_no").toString().toLower().contains(search)
                || job.value("customer_name").toString().toLower().contains(search)
                || job.value("serial_no").toString().toLower().contains(search))
                found << job;
        }
        return FakeBackend::pagedReply(found, request, 50);
    });
    m_server.on("GET", "repair-status", FakeBackend::Reply::json(QJsonObject{{"data", statusList}}));
    // A status change or comment from the job sheet page: the status moves
    // and the history gains the event, as the business system records it.
    // Other bodies (the edit sheet) are merged as they come.
    m_server.on("PUT", "job-sheet/:id", [this](const FakeBackend::Request& request) {
        const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
        for (QJsonObject& job : m_counter->jobSheets) {
            if (job.value("id").toInteger() != id)
                continue;
            const QJsonObject body = request.json();
            const QStringList keys = body.keys();
            // A body counts as a status change or comment only if it has update_note and no key
            // besides status_id. A note with status_id 4 adds an event; status_id 4 alone, or a
            // note sent together with defects, is merged as an edit.
            const bool update = body.contains("update_note")
                                && std::all_of(keys.begin(), keys.end(), [](const QString& k) {
                                       return k == QLatin1String("update_note") || k == QLatin1String("status_id");
                                   });
            const QString at = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!update) {
                // The merge copies status_id as a bare number, so the loop after it also replaces
                // the nested status object. Without that, the sheet would go on showing the old
                // name and colour.
                for (auto it = body.begin(); it != body.end(); ++it)
                    job[it.key()] = it.value();
                for (const Status& s : statuses) {
                    if (body.contains("status_id") && s.id == body.value("status_id").toInteger())
                        job["status"] = statusObject(s);
                }
            } else {
                // The id is built from the sheet and the length of its history: sheet 203 starts
                // with two events, so its next one is 80000 + 2030 + 2 = 82032. The count is read
                // before the new event is added.
                QJsonObject event{{"id", 80000 + id * 10 + job.value("activities").toArray().size()},
                                  {"description", body.contains("status_id") ? "status_changed" : "comment"},
                                  {"update_note", body.value("update_note")},
                                  {"created_at", at},
                                  {"employee_name", "Cajero Demo"}};
                if (body.contains("status_id")) {
                    for (const Status& s : statuses) {
                        if (s.id == body.value("status_id").toInteger()) {
                            job["status"] = statusObject(s);
                            job["status_id"] = s.id;
                            event.insert("updated_status", QString::fromUtf8(s.name));
                        }
                    }
                }
                QJsonArray history = job.value("activities").toArray();
                history.prepend(event);
                job["activities"] = history;
            }
            // Set after the merge, so the server's time replaces an updated_at that came in the
            // body.
            job["updated_at"] = at;
            return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", job}});
        }
        return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"message", "Hoja no encontrada."}}, 404);
    });
    // The wizard's new job sheets, posted by the sync engine: stored with the
    // next id, a shop number, the customer's and the status's names.
    m_server.on("POST", "repair/job-sheets", [this](const FakeBackend::Request& request) {
        QJsonObject job = QJsonDocument::fromJson(request.body).object();
        qint64 id = 200 + repairJobCount;
        // Takes one more than the highest id in the list, so posted sheets do not collide with
        // seeded ones. With 80 seeds the highest is 279 and the first new sheet gets 280, numbered
        // JS-0280.
        for (const QJsonObject& known : std::as_const(m_counter->jobSheets))
            id = std::max(id, qint64(known.value("id").toInteger()) + 1);
        job.insert("id", id);
        job.insert("job_sheet_no", QStringLiteral("JS-%1").arg(id, 4, 10, QLatin1Char('0')));
        const qint64 contactId = job.value("contact_id").toInteger();
        // This name stays if no contact has the posted contact_id, so the sheet is still stored
        // and still has a customer name.
        QString customer = QStringLiteral("Cliente");
        for (const QJsonObject& c : std::as_const(m_counter->contacts)) {
            if (c.value("id").toInteger() == contactId)
                customer = c.value("name").toString();
        }
        job.insert("customer_name", customer);
        for (const Status& s : statuses) {
            if (s.id == job.value("status_id").toInt())
                job.insert("status", statusObject(s));
        }
        const QString created = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        job.insert("created_at", created);
        job.insert("updated_at", created);
        // Goes to the front because the list runs from newest to oldest.
        m_counter->jobSheets.prepend(job);
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", job}}, 201);
    });
    const char* colors[] = {"#0f766e", "#1d4ed8", "#9333ea", "#b45309"};
    // The step of 6 matches the photo rule in seededJob. Each picture is built once, here, and the
    // colours take turns: n = 24 gives 4 % 4 = 0, the first colour again. The address ends in
    // .svg, but the content type says PNG, which is what the bytes are.
    for (int n = 0; n < repairJobCount; n += 6) {
        const qint64 id = 200 + n;
        m_server.on("GET", QStringLiteral("/uploads/repair/%1-frente.svg").arg(id),
                    FakeBackend::Reply::raw(picture(QStringLiteral("JS-%1 frente").arg(id), colors[(n / 6) % 4]), 200, "image/png"));
    }
    // The job sheet page: print format, deletes, linked panic analyses.
    const auto findJob = [this](const FakeBackend::Request& request) -> QJsonObject* {
        const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
        for (QJsonObject& job : m_counter->jobSheets) {
            if (job.value("id").toInteger() == id)
                return &job;
        }
        return nullptr;
    };
    const FakeBackend::Reply missing = FakeBackend::Reply::json(QJsonObject{{"message", "Hoja de trabajo no encontrada."}}, 404);
    m_server.on("GET", "repair/job-sheets/:id/print", [findJob, missing](const FakeBackend::Request& request) {
        const QJsonObject* job = findJob(request);
        return job ? FakeBackend::Reply::json(QJsonObject{{"success", true}, {"html", printHtml(*job)}}) : missing;
    });
    m_server.on("DELETE", "job-sheet/:id/signature", [findJob, missing](const FakeBackend::Request& request) {
        QJsonObject* job = findJob(request);
        if (!job)
            return missing;
        for (const char* key : {"customer_signature", "customer_signed_at", "signature", "signed_at"})
            job->remove(QLatin1String(key));
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", *job}});
    });
    m_server.on("DELETE", "job-sheet/:id/media/:media", [findJob, missing](const FakeBackend::Request& request) {
        QJsonObject* job = findJob(request);
        if (!job)
            return missing;
        const qint64 mediaId = request.params.value(QStringLiteral("media")).toLongLong();
        QJsonArray kept;
        for (const QJsonValue& item : job->value("media").toArray()) {
            // An entry without an id reads as 0, so deleting photo 7112 from sheet 212 keeps the
            // one known only by its path. An id that matches nothing leaves the photos as they
            // were and still answers success.
            if (item.toObject().value("id").toInteger() != mediaId)
                kept.append(item);
        }
        job->insert("media", kept);
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", *job}});
    });
    if (m_panic) {
        // The digits and the colon are not date format letters, so they pass through unchanged and
        // each date gets the fixed time 09:40. The 101 and 200 passed below are the contact and
        // the id of the sheet seeded for n = 0.
        const QString day = QStringLiteral("yyyy-MM-dd 09:40");
        m_panic->addAnalysis(orbel::test::PanicShop::samplePanic({"ANS2", "thermal"}, "iPhone14,5"), 101, "panic-full-taller-200.ips", 200,
                             m_options.today.addDays(-2).toString(day));
        m_panic->addAnalysis(orbel::test::PanicShop::samplePanic({"watchdog"}, "iPhone13,2"), 101, "panic-base-taller-200.ips", 200,
                             m_options.today.addDays(-1).toString(day));
    }
    m_server.on("GET", "/uploads/repair/firma-201.svg",
                FakeBackend::Reply::raw("<svg xmlns='http://www.w3.org/2000/svg' width='300' height='120'><path d='M10 90 C 60 10, 90 110, "
                                        "140 50 S 220 20, 290 80' stroke='#111' stroke-width='4' fill='none'/></svg>",
                                        200, "image/svg+xml"));
}

} // namespace orbel::dev
