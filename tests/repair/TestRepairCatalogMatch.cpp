// The text rules that fill brand, device type and model from an examined
// phone, as tables.
#include "repair/RepairCatalogMatch.h"

#include <gtest/gtest.h>

namespace M = RepairCatalogMatch;

namespace {

// Each row becomes an option whose raw object repeats the id and name. The names go through
// fromUtf8 because some literals hold accents, such as Teléfono.
QList<RepairOption> options(std::initializer_list<std::pair<qint64, const char*>> rows)
{
    QList<RepairOption> out;
    for (const auto& [id, name] : rows)
        out.append(RepairOption{id, QString::fromUtf8(name), QJsonObject{{"id", id}, {"name", QString::fromUtf8(name)}}});
    return out;
}

QString nameOf(const std::optional<RepairOption>& option)
{
    return option ? option->name : QStringLiteral("<none>");
}

// Leaves the exam's values empty. A case that needs a "Clase" row appends it to the returned exam.
PanicIPhoneBridge::Exam phoneExam(const QString& productType, const QString& model, const QString& name = {})
{
    PanicIPhoneBridge::Exam exam;
    exam.productType = productType;
    exam.model = model;
    exam.deviceName = name;
    return exam;
}

} // namespace

// isGeneric is given keys that folded has already treated, so its own input is lower case, trimmed
// and without accents: "SIN TIPO" reaches it as "sin tipo".
TEST(RepairCatalogMatchRules, FoldedKeysAndGenericNames)
{
    EXPECT_EQ(M::folded(QStringLiteral(" Teléfono\n")), QStringLiteral("telefono"));
    EXPECT_EQ(M::folded(QStringLiteral("PEQUEÑO")), QStringLiteral("pequeno"));
    // A decomposed accent folds like a composed one.
    EXPECT_EQ(M::folded(QStringLiteral("Te\u0301le\u0301fono")), QStringLiteral("telefono"));
    EXPECT_TRUE(M::isGeneric(M::folded(QStringLiteral("SIN TIPO"))));
    EXPECT_TRUE(M::isGeneric(M::folded(QStringLiteral("N/A"))));
    EXPECT_FALSE(M::isGeneric(M::folded(QStringLiteral("Apple"))));
}

TEST(RepairCatalogMatchRules, FuzzyMatchTable)
{
    // Containment depends on length and direction. The text "LG" finds "LG Electronics", but "LG
    // Electronics" does not find the short option "LG". "Teléfonos" folds to "telefonos", which
    // contains "telefono", so the second option is taken although "Otros" stands first.
    const struct {
        const char* text;
        QList<RepairOption> list;
        const char* expected;
    } cases[] = {
        {"Apple", options({{1, "Otro"}, {2, "APPLE"}}), "APPLE"},
        {"Apple", options({{1, "Otro"}}), "<none>"},
        // The exact pass runs over the whole list before any containment.
        {"iPhone 13 Pro", options({{1, "iPhone 13"}, {2, "iPhone 13 Pro"}}), "iPhone 13 Pro"},
        {"iPhone 13 Pro", options({{1, "iPhone 13"}}), "iPhone 13"},
        // A 2-character option is found only by its own name.
        {"LG", options({{1, "LG"}}), "LG"},
        {"LG Electronics", options({{1, "LG"}}), "<none>"},
        {"LG", options({{1, "LG Electronics"}}), "LG Electronics"},
        {"ipod", options({{1, "iPod touch"}}), "iPod touch"},
        // A 4-character text never contains a whole option name.
        {"ipod", options({{1, "ipo"}}), "<none>"},
        {"x", options({{1, "x"}}), "<none>"},
        {"Teléfonos", options({{1, "Otros"}, {2, "TELEFONO"}}), "TELEFONO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(nameOf(M::fuzzyMatch(QString::fromUtf8(c.text), c.list)), QString::fromUtf8(c.expected));
    }
}

TEST(RepairCatalogMatchRules, DeviceTypeTable)
{
    // The option shares no letters with the text by design: "iPhone" reaches "Celulares" through a
    // table of words for the type, and "Otros" is passed over although it comes first.
    EXPECT_EQ(nameOf(M::matchDeviceType("iPhone", options({{1, "Otros"}, {2, "Celulares"}}))), "Celulares");
    EXPECT_EQ(nameOf(M::matchDeviceType("iPhone", options({{1, "Tablets"}}))), "<none>");
    // Both options fit an iPhone. "Teléfono" wins from second place, so the order of the words
    // tried decides and not the order of the list.
    EXPECT_EQ(nameOf(M::matchDeviceType("iPhone", options({{1, "Celulares"}, {2, "Teléfono"}}))), "Teléfono");
    EXPECT_EQ(nameOf(M::matchDeviceType("iPad", options({{1, "Tablet"}}))), "Tablet");
    EXPECT_EQ(nameOf(M::matchDeviceType("Apple Watch", options({{1, "Relojes inteligentes"}}))), "Relojes inteligentes");
    // Without a watch option the result is empty. It does not fall back to the catch-all "Otros".
    EXPECT_EQ(nameOf(M::matchDeviceType("Apple Watch", options({{1, "Tablets"}, {2, "Otros"}}))), "<none>");
    EXPECT_EQ(nameOf(M::matchDeviceType("Apple Watch", options({{1, "Smartwatch"}}))), "Smartwatch");

    // The class row outranks the product type: iPhone15,2 with class Watch is typed as Apple
    // Watch. The model name still comes from the exam's model field.
    PanicIPhoneBridge::Exam watch = phoneExam("iPhone15,2", "iPhone 14 Pro");
    watch.values.append({QStringLiteral("Clase"), QStringLiteral("Watch")});
    PanicIPhoneBridge::Exam podClass = phoneExam("iPhone15,2", "");
    podClass.values.append({QStringLiteral("Clase"), QStringLiteral("iPod")});
    const struct {
        PanicIPhoneBridge::Exam exam;
        const char* type;
        const char* model;
    } exams[] = {
        {phoneExam("iPad13,1", ""), "iPad", "iPad13,1"},
        {watch, "Apple Watch", "iPhone 14 Pro"},
        {phoneExam("iPod9,1", ""), "iPod", "iPod9,1"},
        // The class row is not read for an iPod.
        {podClass, "iPhone", "iPhone15,2"},
        {phoneExam("", ""), "iPhone", "iPhone"},
    };
    // The model name falls back in steps: the model, then the product type, then the device type.
    // With model and product type both empty, the type defaults to "iPhone" and the name becomes
    // "iPhone" too.
    for (const auto& e : exams) {
        SCOPED_TRACE(e.type);
        EXPECT_EQ(M::examDeviceType(e.exam), QString::fromUtf8(e.type));
        EXPECT_EQ(M::examModelName(e.exam), QString::fromUtf8(e.model));
    }
}

TEST(RepairCatalogMatchRules, MergeReplacesInPlaceAndAppendsTheRest)
{
    QList<RepairOption> list = options({{1, "A"}, {2, "B"}});
    // The first argument holds the incoming rows and the second is changed in place. Id 2 is found
    // at index 1 and overwritten there, and id 3 is new and goes to the end.
    M::mergeOptions(options({{2, "B2"}, {3, "C"}}), list);
    // A fatal check, because the lines below index the list.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].name, "A");
    EXPECT_EQ(list[1].name, "B2");
    EXPECT_EQ(list[2].name, "C");
}
