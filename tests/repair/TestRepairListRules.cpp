// The repair list's classification and filter rules as tables: stage,
// invoice link, sync state, the filter predicate and count, and the row's
// texts (event strip, date).
#include "repair/RepairJob.h"

#include "core/DisplayFormat.h"
#include "repair/RepairListModel.h"
#include "repair/RepairListRules.h"

#include <QFont>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Treats the list's rules as functions of a mapped row, with the sync states handed in as a table
// by job id and the connection as a flag, so that no outbox or network is needed. row maps a
// literal record and dereferences the result directly, which is why all records here carry an id.
// The dates and the event strip are checked on the same kind of rows. The last test leaves the
// rules and measures how the card's delegate fits an event's text into a width.
RepairJob row(const QJsonObject& raw)
{
    return *RepairJob::map(raw);
}

} // namespace

TEST(RepairListRulesTest, StageFromTheStatusNameAndItsCompletedFlag)
{
    struct Case
    {
        const char* label;
        QJsonObject raw;
        const char* stage;
    } cases[] = {
        {"entregado", {{"id", 1}, {"status_name", "Entregado"}}, "delivered"},
        {"retirado", {{"id", 1}, {"status_name", "Retirado"}}, "delivered"},
        {"delivered", {{"id", 1}, {"status_name", "Delivered"}}, "delivered"},
        {"listo para entregar", {{"id", 1}, {"status_name", "Listo para entregar"}}, "delivered"},
        {"flag 1", {{"id", 1}, {"status", QJsonObject{{"name", "Terminado"}, {"is_completed_status", 1}}}}, "completed"},
        {"flag text", {{"id", 1}, {"status", QJsonObject{{"name", "Terminado"}, {"is_completed_status", "1"}}}}, "completed"},
        {"flag true", {{"id", 1}, {"status", QJsonObject{{"name", "Terminado"}, {"is_completed_status", true}}}}, "completed"},
        {"flag 0", {{"id", 1}, {"status", QJsonObject{{"name", "Terminado"}, {"is_completed_status", 0}}}}, "waiting"},
        {"no flag", {{"id", 1}, {"status", QJsonObject{{"name", "Terminado"}}}}, "waiting"},
        {"status as text", {{"id", 1}, {"status", "Terminado"}, {"is_completed_status", 1}}, "waiting"},
    };
    // The name alone is enough for the delivered stage. The completed stage needs the flag,
    // accepted as 1, "1" or true, and read inside the status object: beside a status sent as text
    // it is ignored, and the row stays waiting.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RepairListRules::stage(row(c.raw)), QString::fromLatin1(c.stage));
    }
}

TEST(RepairListRulesTest, InvoiceLinkCountsOnlyObjects)
{
    struct Case
    {
        const char* label;
        QJsonObject raw;
        bool linked;
    } cases[] = {
        {"count 0 and empty list", {{"id", 1}, {"invoice_count", 0}, {"invoices", QJsonArray{}}}, false},
        {"count as text", {{"id", 1}, {"invoice_count", "2"}}, true},
        {"linked object", {{"id", 1}, {"linked_invoices", QJsonArray{QJsonObject{{"id", 4}}}}}, true},
        {"invoice numbers as texts", {{"id", 1}, {"invoice_nos", QJsonArray{"F-1", "F-2"}}}, false},
        {"invoice numbers as objects", {{"id", 1}, {"invoice_nos", QJsonArray{QJsonObject{{"no", "F-1"}}}}}, true},
        {"bare numbers", {{"id", 1}, {"invoices", QJsonArray{1, 2}}}, false},
    };
    // A count works as a number or as text, but a list counts only through the objects in it.
    // Invoice numbers sent as bare texts or numbers therefore do not link the row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RepairListRules::hasInvoice(row(c.raw)), c.linked);
    }
}

TEST(RepairListRulesTest, SyncStateOfRowsWithoutAnOutboxEntry)
{
    const RepairJob server = row({{"id", 5}});
    // A negative id marks a row made on this computer that the server has not numbered yet. The
    // value needs more than 32 bits, and the cast selects the 64-bit constructor of QJsonValue
    // without ambiguity.
    const RepairJob local = row({{"id", qint64(-1734000000000)}});
    EXPECT_EQ(RepairListRules::syncState(server, {}, false).phase, RepairSyncState::Phase::synced);
    const RepairSyncState offline = RepairListRules::syncState(local, {}, false);
    EXPECT_EQ(offline.phase, RepairSyncState::Phase::pending);
    EXPECT_EQ(offline.reason, QStringLiteral("Sin conexión a Internet"));
    // The connection flag changes the reason given for the same waiting row.
    EXPECT_EQ(RepairListRules::syncState(local, {}, true).reason, QStringLiteral("Esperando sincronización"));
    RepairSyncState failed;
    failed.phase = RepairSyncState::Phase::error;
    failed.reason = QStringLiteral("El servidor rechazó el cambio");
    // Row 5 has a server id and would count as synced; an entry under its id in the table takes
    // precedence and is returned unchanged, reason included.
    EXPECT_EQ(RepairListRules::syncState(server, {{5, failed}}, true), failed);
}

TEST(RepairListRulesTest, FiltersAndTheirCount)
{
    // Both limits are set at noon on purpose, as only the day may count. With "to" on 1 May at
    // 12:00 the row of 23:59:59 that day stays, and with "from" on 2 May at 12:00 the row of 08:00
    // that day stays.
    const QDateTime may1(QDate(2024, 5, 1), QTime(12, 0));
    const QDateTime may2(QDate(2024, 5, 2), QTime(12, 0));
    const RepairJob lateMay1 = row({{"id", 1}, {"created_at", "2024-05-01 23:59:59"}, {"service_type", "carry_in"}});
    // A row without a date passes an upper limit but not a lower one.
    const RepairJob noDate = row({{"id", 2}});
    const RepairJob local = row({{"id", -9}, {"created_at", "2024-05-02 08:00:00"}, {"service_type", "on_site"}});
    RepairSyncState failed;
    failed.phase = RepairSyncState::Phase::error;
    // Only row 2 has an entry. The local row is pending through its negative id, and row 1 counts
    // as synced.
    const QHash<qint64, RepairSyncState> states{{2, failed}};

    struct Case
    {
        const char* label;
        RepairFilters filters;
        QList<qint64> kept;
        // The two dates count as one filter: a case with both ends set gives 1, and the case that
        // fills all six fields gives 5.
        int count;
    } cases[] = {
        {"defaults", {}, {1, 2, -9}, 0},
        {"to only keeps rows without a date", {std::nullopt, may1}, {1, 2}, 1},
        {"from drops rows without a date", {may2, std::nullopt}, {-9}, 1},
        {"same day both ends", {may1, may1}, {1}, 1},
        {"service", {std::nullopt, std::nullopt, "carry_in"}, {1}, 1},
        {"unlinked", {std::nullopt, std::nullopt, "all", "unlinked"}, {1, 2, -9}, 1},
        {"any other invoice value keeps unlinked", {std::nullopt, std::nullopt, "all", "x"}, {1, 2, -9}, 1},
        {"pending", {std::nullopt, std::nullopt, "all", "all", "all", "pending"}, {-9}, 1},
        {"error", {std::nullopt, std::nullopt, "all", "all", "all", "error"}, {2}, 1},
        {"all five", {may1, may2, "on_site", "unlinked", "waiting", "pending"}, {-9}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QList<qint64> kept;
        // The order of this list is the order of the expected ids: 1, 2, -9.
        for (const RepairJob& job : {lateMay1, noDate, local}) {
            if (RepairListRules::passes(job, c.filters, states, true))
                kept << job.id;
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(c.filters.activeCount(), c.count);
    }
}

TEST(RepairListRulesTest, EventStripAndRowDate)
{
    // An event of nothing but spaces and tabs counts as no event; otherwise the surrounding blanks
    // are removed.
    EXPECT_EQ(RepairListRules::latestEvent(row({{"id", 1}, {"last_event", " \t "}})), QString());
    EXPECT_EQ(RepairListRules::latestEvent(row({{"id", 1}})), QString());
    EXPECT_EQ(RepairListRules::latestEvent(row({{"id", 1}, {"last_event", "  Estado: Listo\t"}})), QStringLiteral("Estado: Listo"));
    EXPECT_TRUE(RepairListRules::isCommentEvent(QStringLiteral("Comentario nuevo")));
    EXPECT_FALSE(RepairListRules::isCommentEvent(QStringLiteral("Estado: Listo")));

    // The date is looked for in sort_at, then last_event_at, then created_at.
    EXPECT_EQ(RepairListRules::rowDate(row({{"id", 1}, {"sort_at", "A"}, {"last_event_at", "B"}, {"created_at", "C"}})), QStringLiteral("A"));
    // The search stops at the first key that is present, even when it is empty: last_event_at is
    // "" here, so created_at is not used. In the next line the key is absent and created_at is
    // reached.
    EXPECT_EQ(RepairListRules::rowDate(row({{"id", 1}, {"last_event_at", ""}, {"created_at", "C"}})), QString());
    EXPECT_EQ(RepairListRules::rowDate(row({{"id", 1}, {"created_at", "C"}})), QStringLiteral("C"));
}

TEST(RepairListRulesTest, PrettyDateReadsLocalTimestamps)
{
    // The clock time is taken as written, whatever zone follows: 10:30:15 with Z and with +02:00
    // give the same text. The input 10:30 without seconds matches it too, so the long date does
    // not show them.
    const QString expected = DisplayFormat::longDate(QDateTime(QDate(2024, 5, 1), QTime(10, 30, 15)));
    const QString midnight = DisplayFormat::longDate(QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
    struct Case
    {
        const char* input;
        QString output;
    } cases[] = {
        {"2024-05-01T10:30:15.000000Z", expected},
        {"2024-05-01T10:30:15.123456Z", expected},
        {"2024-05-01 10:30:15+02:00", expected},
        {"2024-05-01 10:30", expected},
        {"2024-05-01", midnight},
        {"", QString()},
        {"ayer", QStringLiteral("ayer")},
    };
    // A text that is not a date comes back unchanged, and an empty one stays empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(RepairListRules::prettyDate(QString::fromLatin1(c.input)), c.output);
    }
}

// A card's latest event shows whole when its width fits, however the font
// rounds its advance, and is elided only when it does not.
TEST(RepairCardEvent, WholeWhenItFitsElidedOnlyWhenNot)
{
    const char* events[] = {"Estado: Recibido", "Estado: En reparación", "Estado: Listo para retirar", "Comentario nuevo"};
    // Fractional sizes give text widths that are not whole pixels, which is where rounding decides
    // between whole and elided.
    for (const double points : {7.5, 8.5, 9.35, 10.2, 11.05}) {
        QFont font;
        font.setPointSizeF(points);
        font.setWeight(QFont::Bold);
        for (const char* text : events) {
            const QString event = QString::fromUtf8(text);
            SCOPED_TRACE(event.toStdString() + " at " + std::to_string(points));
            // 400 pixels leave ample room, so the first call returns the whole text and the width
            // it takes. Half of that width then serves as a limit that cannot hold it.
            const auto [width, shown] = RepairCardDelegate::fittedEvent(font, event, 400);
            EXPECT_EQ(shown, event);
            EXPECT_LE(width, 400);
            const auto [narrow, cut] = RepairCardDelegate::fittedEvent(font, event, width / 2);
            // The code point is the single ellipsis character, not three dots.
            EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
            // The shortened text is measured again, ellipsis included, and has to fit the width
            // returned with it.
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(cut), narrow);
        }
    }
    // An event written on several lines is shown on one, its words whole.
    QFont font;
    font.setWeight(QFont::Bold);
    // Each kind of line break becomes a single space; the pair of carriage return and line feed
    // must not become two.
    for (const QString& event : {QStringLiteral("Estado:\nListo"), QStringLiteral("Estado:\r\nListo"),
                                 QStringLiteral("Estado:\u2028Listo")}) {
        const auto [width, shown] = RepairCardDelegate::fittedEvent(font, event, 400);
        EXPECT_EQ(shown, QStringLiteral("Estado: Listo"));
        // The width is the fractional advance rounded up. Rounded down, it would be a fraction too
        // narrow for its own text, which would then be elided.
        EXPECT_EQ(width, int(std::ceil(QFontMetricsF(font).horizontalAdvance(shown))));
    }
}
