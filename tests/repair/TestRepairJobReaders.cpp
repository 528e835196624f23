// How the job sheet page reads a loose job sheet record: nested fallbacks,
// lists sent as text, status lists and colours, the activity list and the
// checklist verdicts.
#include "repair/RepairJobReaders.h"
#include "ui/OrbelSurface.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Gives loose job sheet records to the readers and compares the values that the page would show,
// mostly as tables of cases. Records are written as JSON literals or built in place, and nothing
// here needs a server or a session. The readers build on one another: a checklist state, for
// example, goes through text() before verdict() judges it. Several cases pin down what a missing,
// empty or wrongly typed value turns into.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Arguments left out are still written as empty strings, so the keys exist in every entry made
// here. Two entries are therefore alike except for what the caller passes, which the tests on
// repeated events depend on.
QJsonObject event(const QString& at, const QString& note = {}, const QString& status = {})
{
    return QJsonObject{{"created_at", at}, {"update_note", note}, {"updated_status", status}};
}

} // namespace

TEST(RepairJobReadersTest, ValuesFallBackToTheNestedObject)
{
    // The record's own mobile number is present but empty, and its model name differs from the
    // nested one. The first shows that an empty value counts as missing, the second that a filled
    // value wins over the object.
    const QJsonObject raw = parse(R"({"customer_mobile":"","customer":{"mobile":"6000-0000","name":"Ana"},
                                      "business_location":{"name":"Centro"},"brand":{"name":"Apple"},
                                      "device_model_name":"iPhone 13","device_model":{"name":"otro"}})");
    struct Case { const char* key; const char* nested; QString expected; };
    const Case cases[] = {
        {"customer_mobile", "customer", QStringLiteral("6000-0000")},
        {"customer_email", "customer", QStringLiteral("Ana")}, // the object's "name" when its own key is missing
        {"location_name", "business_location", QStringLiteral("Centro")},
        {"brand_name", "brand", QStringLiteral("Apple")},
        {"device_model_name", "device_model", QStringLiteral("iPhone 13")},
        {"device_name", "device", QString()},
    };
    // With customer_mobile the nested "mobile" is used; customer_email finds no "email" in the
    // customer and ends at "name", giving "Ana". With neither a value nor an object the result is
    // an empty string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(RepairJobReaders::value(raw, QLatin1String(c.key), QLatin1String(c.nested)), c.expected);
    }
    EXPECT_EQ(RepairJobReaders::value(QJsonObject{}, QStringLiteral("location_name"), QStringLiteral("business_location")),
              QString());
}

TEST(RepairJobReadersTest, TextsJoinListsAndKeepEverythingElse)
{
    struct Case { QJsonValue value; QString expected; };
    const Case cases[] = {
        {QStringLiteral(R"(["Pantalla rota","No carga"])"), QStringLiteral("Pantalla rota, No carga")},
        {QStringLiteral("[1,2]"), QStringLiteral("[1,2]")},
        {QJsonArray{QStringLiteral("a"), 2}, QStringLiteral("a, 2")},
        {QStringLiteral("No enciende"), QStringLiteral("No enciende")},
        {12, QStringLiteral("12")},
        {true, QStringLiteral("1")},
        {QJsonValue(), QString()},
        {QJsonObject{{"a", 1}}, QString()},
    };
    // A text is opened as a list only when it holds texts: "[1,2]" stays as written, while a real
    // array with the number 2 is joined as "a, 2". The value true becomes "1", and both null and
    // an object become empty.
    for (const Case& c : cases)
        EXPECT_EQ(RepairJobReaders::text(c.value), c.expected) << c.expected.toStdString();
    EXPECT_EQ(RepairJobReaders::serviceName(QStringLiteral("pick_up")), QStringLiteral("Recoger"));
    EXPECT_EQ(RepairJobReaders::serviceName(QStringLiteral("carry_in")), QStringLiteral("En taller"));
    // An unknown service code is shown as it came, so a new one from the server remains visible.
    EXPECT_EQ(RepairJobReaders::serviceName(QStringLiteral("delivery")), QStringLiteral("delivery"));
}

TEST(RepairJobReadersTest, StatusListsAndColours)
{
    // The id arrives as the text "4" and is read as a number. The second entry has a name but no
    // id and is dropped, since nothing could refer to it.
    const QList<RepairOption> options =
        RepairJobReaders::parseStatusList(parse(R"({"data":{"repair_statuses":[{"id":"4","status_name":"Listo"},{"name":"sin id"}]}})"));
    ASSERT_EQ(options.size(), 1);
    EXPECT_EQ(options.first().id, 4);
    EXPECT_EQ(options.first().name, QStringLiteral("Listo"));
    // The list is also found directly under "statuses", and an entry with an id but no name is
    // kept under a generic one.
    EXPECT_EQ(RepairJobReaders::parseStatusList(parse(R"({"statuses":[{"id":1}]})")).first().name, QStringLiteral("Estado"));

    struct Case { QJsonValue color; QColor expected; };
    // Accepted are six hex digits, even behind a doubled hash sign: 1E, 88 and E5 give 30, 136 and
    // 229. Eight digits, three digits, a colour name or no value fall back to the accent colour.
    const Case cases[] = {
        {QStringLiteral("#1E88E5"), QColor(30, 136, 229)},
        {QStringLiteral("##1E88E5"), QColor(30, 136, 229)},
        {QStringLiteral("#1E88E5FF"), OrbelSurface::accent()},
        {QStringLiteral("#abc"), OrbelSurface::accent()},
        {QStringLiteral("red"), OrbelSurface::accent()},
        {QJsonValue(), OrbelSurface::accent()},
    };
    for (const Case& c : cases) {
        const RepairOption option{1, QStringLiteral("x"), QJsonObject{{"color", c.color}}};
        EXPECT_EQ(RepairJobReaders::statusColor(option).rgb(), c.expected.rgb()) << c.color.toString().toStdString();
    }
}

TEST(RepairJobReadersTest, ActivitiesAreMadeFromTheLastEventWhenThereIsNoList)
{
    // The single event text is taken apart at the middle dot: the part before it gives the kind of
    // event, the part after it the new status.
    const QJsonObject status{{"last_event", QString::fromUtf8("Cambio de estado · Listo")}, {"last_event_at", "2025-03-01 10:00:00"}};
    QList<QJsonObject> list = RepairJobReaders::activities(status);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().value("description").toString(), QStringLiteral("status_changed"));
    EXPECT_EQ(list.first().value("updated_status").toString(), QStringLiteral("Listo"));
    EXPECT_EQ(list.first().value("created_at").toString(), QStringLiteral("2025-03-01 10:00:00"));
    // With no employee in the record, the entry is signed with the application's name.
    EXPECT_EQ(list.first().value("employee_name").toString(), QStringLiteral("OrbelPos"));

    // Without last_event_at the date comes from sort_at, and a comment leaves the status empty.
    list = RepairJobReaders::activities(QJsonObject{{"last_event", "Comentario nuevo"}, {"sort_at", "2025-03-02 09:00:00"}});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().value("description").toString(), QStringLiteral("comment"));
    EXPECT_EQ(list.first().value("updated_status").toString(), QString());
    EXPECT_EQ(list.first().value("created_at").toString(), QStringLiteral("2025-03-02 09:00:00"));
}

TEST(RepairJobReadersTest, ActivitiesAreTheTenNewestWithoutRepeats)
{
    // The entries run from 10:01 to 10:12, oldest first, and the result has to be newest first:
    // 10:12 down to 10:03, with the two oldest cut off. Padding the minutes to two digits keeps
    // the order of the texts equal to the order of the times.
    QJsonArray twelve;
    for (int n = 1; n <= 12; ++n)
        twelve.append(event(QStringLiteral("2025-03-01 10:%1:00").arg(n, 2, 10, QLatin1Char('0'))));
    // "recent_events" empty: "activities" is read twice and folded.
    const QList<QJsonObject> list = RepairJobReaders::activities(QJsonObject{{"recent_events", QJsonArray{}}, {"activities", twelve}});
    // Twelve entries read twice make 24. Repeats must be folded before the cut to ten; cut first,
    // the ten newest would hold just five different times.
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list.first().value("created_at").toString(), QStringLiteral("2025-03-01 10:12:00"));
    EXPECT_EQ(list.last().value("created_at").toString(), QStringLiteral("2025-03-01 10:03:00"));

    QJsonObject first = event(QStringLiteral("2025-03-01 10:00:00"), QStringLiteral("nota"), QStringLiteral("Listo"));
    first.insert("employee_name", "Ana");
    // The copies differ in the employee alone and still count as one event, so the name is not
    // part of the comparison; the entry read first is kept.
    QJsonObject second = first;
    second.insert("employee_name", "Luis");
    const QList<QJsonObject> folded = RepairJobReaders::activities(QJsonObject{{"recent_events", QJsonArray{first, second}}});
    ASSERT_EQ(folded.size(), 1);
    EXPECT_EQ(folded.first().value("employee_name").toString(), QStringLiteral("Ana"));
}

TEST(RepairJobReadersTest, ChecklistKeysAndVerdicts)
{
    // No comment is needed here: the checklist keys alone mark this as an exam. "Golpes" is then
    // hidden and the remaining keys come in alphabetical order.
    const QJsonObject exam{{"checklist", QJsonObject{{"Pantalla", "yes"}, {"Carga", "no"}, {"Golpes", "yes"}}}};
    EXPECT_TRUE(RepairJobReaders::hasUSBExam(exam));
    EXPECT_EQ(RepairJobReaders::visibleCheckKeys(exam), (QStringList{QStringLiteral("Carga"), QStringLiteral("Pantalla")}));

    // On a checklist filled in by hand the same key "Golpes" is shown.
    const QJsonObject manual{{"checklist", QJsonObject{{"Golpes", "yes"}, {"Bandeja SIM", "no"}}}};
    EXPECT_FALSE(RepairJobReaders::hasUSBExam(manual));
    EXPECT_EQ(RepairJobReaders::visibleCheckKeys(manual), (QStringList{QStringLiteral("Bandeja SIM"), QStringLiteral("Golpes")}));
    EXPECT_TRUE(RepairJobReaders::hasUSBExam(QJsonObject{{"comment_by_ss", "=== examen usb ===\nok"}}));
    // An empty checklist may arrive as the text of an empty list instead of an object; it has no
    // keys.
    EXPECT_TRUE(RepairJobReaders::visibleCheckKeys(QJsonObject{{"checklist", "[]"}}).isEmpty());

    using V = RepairJobReaders::Verdict;
    struct Case { QJsonValue state; V expected; };
    // Letter case is ignored, but surrounding spaces are not trimmed: " yes" is neutral. So is
    // "si", which is not among the accepted words.
    const Case cases[] = {
        {QStringLiteral("yes"), V::good},   {QStringLiteral("TRUE"), V::good},    {true, V::good},
        {QStringLiteral("Bueno"), V::good}, {QStringLiteral("damaged"), V::bad},  {QStringLiteral("Dañado"), V::bad},
        {QStringLiteral("0"), V::bad},      {QStringLiteral("si"), V::neutral},   {QStringLiteral(" yes"), V::neutral},
        {QStringLiteral("not_applicable"), V::neutral}, {QJsonValue(), V::neutral},
    };
    for (const Case& c : cases) {
        // The state passes through text() first because verdict takes a text: true becomes "1" and
        // is good, null becomes empty and is neutral.
        const QString state = RepairJobReaders::text(c.state);
        EXPECT_EQ(RepairJobReaders::verdict(state), c.expected) << state.toStdString();
    }
    EXPECT_EQ(RepairJobReaders::verdictBadge(V::neutral), QStringLiteral("N/A"));
}

TEST(RepairJobReadersTest, LightboxInputsComeFromTheMediaObjects)
{
    // The entries cover the fallbacks for the address in turn: display_url, url, then
    // display_path, where the number 7 becomes a text. The plain string is left out of both lists,
    // so that a position in one still means the same photo in the other.
    const QJsonObject raw = parse(R"({"media":[{"display_url":"https://x/a.jpg","display_name":"Frente"},
                                              "no es un objeto",
                                              {"url":"https://x/b.jpg","file_name":"b.jpg"},
                                              {"display_path":7}]})");
    EXPECT_EQ(RepairJobReaders::mediaSources(raw),
              (QStringList{QStringLiteral("https://x/a.jpg"), QStringLiteral("https://x/b.jpg"), QStringLiteral("7")}));
    EXPECT_EQ(RepairJobReaders::mediaTitles(raw),
              (QStringList{QStringLiteral("Frente"), QStringLiteral("b.jpg"), QStringLiteral("Foto")}));
}
