/*
 * Checks how loosely shaped JSON records, stored settings and cached locations become payment
 * methods, labels, customer flags and fiscal data. Most tests feed tables of inputs to static
 * functions and compare whole results. The rest depend on shared state: the account database
 * opened by openAccountWithLocations, the QSettings store and the application language. Checks of
 * the behaviour without a database or stored value need that state still untouched when they
 * start.
 */
#include "ui/AppAppearance.h"
#include "ui/FiscalProfile.h"
#include "ui/POSPaymentMethod.h"
#include "ui/PaymentMethodArt.h"
#include "ui/SystemCustomer.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"

#include <QJsonDocument>
#include <QPixmap>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Text that does not parse, or whose top level is an array, yields an empty object, so a typo in a
// case's JSON behaves like "{}" instead of failing.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

using Methods = QList<POSPaymentMethod>;
// Leaving the account out means that the record names none, which is different from account 0.
POSPaymentMethod pm(const char* code, const QString& label, std::optional<qint64> account = std::nullopt)
{
    return {QString::fromUtf8(code), label, account};
}

// Opens an account database in the test's home and fills its locations.
void openAccountWithLocations(const QList<std::tuple<qint64, QString, QByteArray>>& locations)
{
    AppDatabase& db = AppDatabase::shared();
    // The scope has to be active before store() is asked for, since the store belongs to the
    // account chosen here.
    db.activateScope(QUrl("https://shop.example.com"), "cajero", 1);
    auto store = db.store();
    // This ASSERT leaves only the helper; the calling test goes on and fails at its own checks.
    ASSERT_TRUE(store);
    // Rows are added to what the table holds, so locations left by another test would take part in
    // the lookups. The JSON is bound as plain text, which lets a test store a record that cannot
    // be parsed.
    for (const auto& [id, name, json] : locations)
        store->run("INSERT INTO ob_desk(id,name,json) VALUES(?,?,?)", {id, name, QString::fromUtf8(json)});
}

} // namespace

TEST(POSPaymentMethod, ReadsBothShapesAndFallsBackToCash)
{
    // Every record without a usable method yields this one entry, so a caller is never left with
    // an empty list.
    const Methods cash{pm("cash", "Efectivo")};
    struct Case {
        const char* name;
        // No value means that there is no location record at all, as opposed to a record without
        // the key.
        std::optional<QJsonObject> location;
        Methods expected;
    };
    // In a list the code is "name", and "method" counts only when "name" is absent: an entry with
    // an empty name and method "card" is dropped. An empty label stays empty in a list, but in a
    // dictionary it gives way to the fixed name, "Tarjeta" for card. Dictionary values may be a
    // text, an object or true. Their codes sort as text, so custom_pay_10 comes before
    // custom_pay_2, because "1" sorts before "2".
    const Case cases[] = {
        {"no record", std::nullopt, cash},
        {"no key", obj("{}"), cash},
        {"null", obj(R"({"payment_methods":null})"), cash},
        {"empty list", obj(R"({"payment_methods":[]})"), cash},
        {"empty dict", obj(R"({"payment_methods":{}})"), cash},
        {"list of texts", obj(R"({"payment_methods":["cash","card"]})"), cash},
        {"no usable codes", obj(R"({"payment_methods":[{"label":"X"},{"name":"","method":""}]})"), cash},
        {"empty name is not replaced by method", obj(R"({"payment_methods":[{"name":"","method":"card"},{"name":"yappy"}]})"),
         {pm("yappy", "Yappy")}},
        {"empty label stays in the list shape", obj(R"({"payment_methods":[{"name":"card","label":""}]})"), {pm("card", "")}},
        {"method and text account", obj(R"({"payment_methods":[{"method":"cash","account_id":"12"}]})"),
         {pm("cash", "Efectivo", 12)}},
        {"numeric name", obj(R"({"payment_methods":[{"name":5}]})"), {pm("5", "5")}},
        {"dictionary in code order",
         obj(R"({"payment_methods":{"custom_pay_2":"Nequi","cash":{"label":"Contado","account_id":3},"card":true}})"),
         {pm("card", "Tarjeta"), pm("cash", "Contado", 3), pm("custom_pay_2", "Nequi")}},
        {"dictionary empty inner label", obj(R"({"payment_methods":{"card":{"label":""}}})"), {pm("card", "Tarjeta")}},
        {"dictionary codes 10 before 2", obj(R"({"payment_methods":{"custom_pay_2":"B","custom_pay_10":"A"}})"),
         {pm("custom_pay_10", "A"), pm("custom_pay_2", "B")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(POSPaymentMethod::fromLocationPayload(c.location), c.expected);
    }
}

TEST(SystemCustomer, WalkInRuleAndFlag)
{
    // One matching rule is enough: the name, the type or the default id. Letter case is ignored
    // but spelling is not, so the type "walk in" and the name "walk_in customer" both fail.
    EXPECT_TRUE(SystemCustomer::isDefault(7, "Cliente genérico", "customer", std::nullopt));
    EXPECT_TRUE(SystemCustomer::isDefault(7, "WALK-IN CUSTOMER", "customer", std::nullopt));
    EXPECT_TRUE(SystemCustomer::isDefault(7, "Cliente Genérico", "", std::nullopt));
    EXPECT_TRUE(SystemCustomer::isDefault(7, "Ana", "Walk-In", std::nullopt));
    EXPECT_FALSE(SystemCustomer::isDefault(7, "Ana", "walk in", std::nullopt));
    EXPECT_FALSE(SystemCustomer::isDefault(7, "walk_in customer", "customer", std::nullopt));
    // The last argument is the account's default customer id: 7 matches 7 whatever the name, and 8
    // does not.
    EXPECT_TRUE(SystemCustomer::isDefault(7, "Ana", "customer", 7));
    EXPECT_FALSE(SystemCustomer::isDefault(8, "Ana", "customer", 7));
    // Without an open database only the type and name rules apply.
    EXPECT_FALSE(SystemCustomer::isDefault(1, "Ana", "customer"));

    // As a number, any of the nonzero values tried here is a yes, 2 included. As text only "1" and
    // "true" are, the latter in any case, so the text "2" is a no below.
    for (const char* yes : {R"({"is_default":1})", R"({"is_default":"1"})", R"({"is_default":true})",
                            R"({"is_default":"TRUE"})", R"({"is_default":2})"})
        EXPECT_TRUE(SystemCustomer::flag(obj(yes))) << yes;
    for (const char* no : {R"({"is_default":0})", R"({"is_default":"0"})", R"({"is_default":"no"})",
                           R"({"is_default":"2"})", "{}"})
        EXPECT_FALSE(SystemCustomer::flag(obj(no))) << no;
}

TEST(PaymentMethodArt, FixedLabelsWordsAndArt)
{
    // Codes are trimmed and compared without case, so " CASH " is read as cash.
    EXPECT_EQ(PaymentMethodArt::fallbackLabel(" CASH "), "Efectivo");
    EXPECT_EQ(PaymentMethodArt::fallbackLabel("Yappy"), "Yappy");
    EXPECT_EQ(PaymentMethodArt::fallbackLabel("BANK_DEPOSIT"), "Depósito bancario");
    // The built name holds only while no cached location labels the code; once one does, its label
    // comes first. The part after the prefix keeps its own spelling, as "Extra" shows.
    EXPECT_EQ(PaymentMethodArt::fallbackLabel("custom_pay_3"), "Pago 3");
    EXPECT_EQ(PaymentMethodArt::fallbackLabel("Custom_Pay_Extra"), "Pago Extra");
    // A code without a fixed name is split at its underscores and each word gets a capital.
    EXPECT_EQ(PaymentMethodArt::fallbackLabel("mobile_money"), "Mobile Money");
    EXPECT_EQ(PaymentMethodArt::fallbackLabel("tarjeta_regalo"), "Tarjeta Regalo");

    // A blank label is passed over for the next key, and a number is read as its text. A label
    // that is itself a custom-pay code is refused, so the last of these records falls back to the
    // fixed name of cash.
    EXPECT_EQ(PaymentMethodArt::displayName("card", obj(R"({"method_label":" ","method_name":"Visa crédito"})")), "Visa crédito");
    EXPECT_EQ(PaymentMethodArt::displayName("card", obj(R"({"gateway":5})")), "5");
    EXPECT_EQ(PaymentMethodArt::displayName("cash", obj(R"({"label":"custom_pay_4"})")), "Efectivo");
    EXPECT_EQ(PaymentMethodArt::displayName("cheque", std::nullopt), "Cheque");

    // Unlike fallbackLabel, the text is not trimmed: " cash" finds no art. Accents count too, so
    // "Pago movil" matches and "Pago Móvil" does not.
    const std::pair<const char*, std::optional<QString>> art[] = {
        {"Efectivo", "PayCash"},      {"cash", "PayCash"},       {" cash", std::nullopt},
        {"Mastercard", "PayCard"},    {"card", "PayCard"},       {"Yappy", "PayYappy"},
        {"Pago Móvil", std::nullopt}, {"Pago movil", "PayMovil"}, {"PAGOMOVIL", "PayMovil"},
        {"custom_pay_1", "PayMovil"}, {"custom_pay_2", std::nullopt},
    };
    for (const auto& [text, name] : art)
        EXPECT_EQ(PaymentMethodArt::imageName(QString::fromUtf8(text)), name) << text;
    // These are the four names the table above yields, so one without a picture behind it shows up
    // here.
    for (const char* name : {"PayCash", "PayCard", "PayYappy", "PayMovil"})
        EXPECT_FALSE(PaymentMethodArt::image(name, 32).isNull()) << name;
}

// The standard methods' Spanish names read in the chosen language; a name
// the shop gave a method stays as written.
TEST(PaymentMethodArt, StandardNamesFollowTheLanguage)
{
    // The language is put back by the last line and not by a guard. The checks between are
    // EXPECTs, which do not leave the test; an ASSERT here could leave later tests in Arabic.
    AppAppearance::shared().setLanguage(AppLang::ar);
    // A label is translated only when it is the standard name of that very code. "Anticipo" is
    // standard for advance, so under cheque it counts as the shop's own wording and stays.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"cash", "Efectivo", "نقداً"},        {"cheque", "Cheque", "شيك"},
        {"advance", "Anticipo", "دفعة مقدمة"}, {"bank_deposit", "Depósito bancario", "إيداع بنكي"},
        {"cash", "Caja chica", "Caja chica"}, {"cheque", "Anticipo", "Anticipo"},
    };
    for (const auto& [code, label, shown] : cases)
        EXPECT_EQ(PaymentMethodArt::shownLabel(code, QString::fromUtf8(label)), QString::fromUtf8(shown)) << code << " " << label;
    AppAppearance::shared().setLanguage(AppLang::es);
}

TEST(PaymentMethodArt, LabelsFromTheCachedLocations)
{
    // By name the order is A Central, B Sucursal, C Otra, D Rota, which differs from the id order.
    // The last record cannot be parsed and must not stop a search that reaches it.
    openAccountWithLocations({
        {1, "B Sucursal", R"({"payment_methods":[{"name":"custom_pay_2","label":"Nequi"}],
                               "payment_types":{"custom_pay_1":{"name":"Transferencia ACH"}}})"},
        {2, "A Central", R"({"payment_methods":{"custom_pay_5":{"name":"ACH Central"}},
                              "custom_pay_1_label":"Pago Móvil", "custom_pay_3":"custom_pay_3"})"},
        {3, "C Otra", R"({"payment_methods":[{"name":"custom_pay_2","label":"Otra etiqueta"}]})"},
        {4, "D Rota", "not json"},
    });
    // A Central has no custom_pay_2, so B Sucursal answers with "Nequi" before C Otra is reached.
    EXPECT_EQ(PaymentMethodArt::fallbackLabel("custom_pay_2"), "Nequi");
    // In the dictionary shape the inner "name" serves as the label, since the code is already the
    // key.
    EXPECT_EQ(PaymentMethodArt::labelFromSystem("custom_pay_5"), "ACH Central");
    // Only "label" is read in payment_types; the top-level key matches.
    EXPECT_EQ(PaymentMethodArt::labelFromSystem("custom_pay_1"), "Pago Móvil");
    // A label that is itself a custom-pay code is never shown.
    EXPECT_EQ(PaymentMethodArt::fallbackLabel("custom_pay_3"), "Pago 3");
    // No location names this code, so there is no value. labelFromSystem does not build a name
    // from the number as fallbackLabel does.
    EXPECT_EQ(PaymentMethodArt::labelFromSystem("custom_pay_9"), std::nullopt);
}

TEST(PaymentMethodArt, LocationsAreSearchedInNameOrder)
{
    // Ids and insertion order both put Zeta first, so only sorting by name can give Alfa's label.
    openAccountWithLocations({
        {1, "Zeta", R"({"payment_methods":[{"name":"custom_pay_2","label":"Zeta label"}]})"},
        {2, "Alfa", R"({"payment_methods":[{"name":"custom_pay_2","label":"Alfa label"}]})"},
    });
    EXPECT_EQ(PaymentMethodArt::fallbackLabel("custom_pay_2"), "Alfa label");
}

TEST(FiscalProfile, SwitchesPreferTheAccountRow)
{
    // No database open: the settings store holds the switch.
    FiscalProfile::setDisableOrderTax(true);
    EXPECT_TRUE(FiscalProfile::disableOrderTax());
    EXPECT_TRUE(QSettings().value("orbelpos_disable_order_tax").toBool());

    openAccountWithLocations({});
    EXPECT_TRUE(FiscalProfile::disableOrderTax()); // no row yet: settings value

    AppDatabase::shared().setMeta("enable_inline_tax", "true");
    // With the setting at true, the false read next can come only from the account row.
    QSettings().setValue("orbelpos_enable_inline_tax", true);
    EXPECT_FALSE(FiscalProfile::enableInlineTax()); // the table wins, only "1" counts

    FiscalProfile::setEnableInlineTax(true);
    EXPECT_EQ(AppDatabase::shared().meta("enable_inline_tax"), "1");
    EXPECT_TRUE(FiscalProfile::enableInlineTax());
    // The setter writes the account row and the setting together, so both give the same answer
    // whether or not a database is open.
    FiscalProfile::setEnableInlineTax(false);
    EXPECT_EQ(AppDatabase::shared().meta("enable_inline_tax"), "0");
    EXPECT_FALSE(QSettings().value("orbelpos_enable_inline_tax").toBool());
}

TEST(FiscalProfile, TaxLabelAndIdentityTypes)
{
    EXPECT_EQ(FiscalProfile::taxLabel(), "Nº fiscal");
    QSettings().setValue("orbelpos_tax_label_1", "");
    EXPECT_EQ(FiscalProfile::taxLabel(), "Nº fiscal");
    // A space is not empty and is not trimmed, so it is returned as the label.
    QSettings().setValue("orbelpos_tax_label_1", " ");
    EXPECT_EQ(FiscalProfile::taxLabel(), " ");

    // Nothing stored: the types of the stored code.
    QSettings().setValue("orbelpos_identity_code", "sunat");
    EXPECT_EQ(FiscalProfile::types(), (QList<FiscalProfile::IdentityType>{{"ruc", "RUC"}, {"dni", "DNI"}}));

    FiscalProfile::setTypes({{"nit", "NIT"}, {"cc", "Cédula"}});
    EXPECT_EQ(FiscalProfile::types(), (QList<FiscalProfile::IdentityType>{{"nit", "NIT"}, {"cc", "Cédula"}}));
    // A stored empty list is an answer in itself: the result is empty and does not fall back to
    // the two types of the stored code.
    FiscalProfile::setTypes({});
    EXPECT_TRUE(FiscalProfile::types().isEmpty());

    // An element whose label is a number is not a list of text dictionaries.
    QSettings().setValue("orbelpos_identity_types",
                         QVariantList{QVariantMap{{"code", "x"}, {"label", 5}}});
    // One label of the wrong type discards the whole stored list, so the two types of the stored
    // code, RUC and DNI, come back. A missing key, tried next, costs only its own element.
    EXPECT_EQ(FiscalProfile::types().size(), 2);
    EXPECT_EQ(FiscalProfile::types().first().code, "ruc");
    // Elements lacking a key are skipped.
    QSettings().setValue("orbelpos_identity_types",
                         QVariantList{QVariantMap{{"code", "x"}}, QVariantMap{{"code", "y"}, {"label", "Y"}}});
    EXPECT_EQ(FiscalProfile::types(), (QList<FiscalProfile::IdentityType>{{"y", "Y"}}));
}

TEST(FiscalProfile, TaxSystemsAndReaders)
{
    // The code is trimmed, line breaks included, and compared without case before its aliases are
    // looked up.
    for (const char* input : {" Panamá \n", "PA", "pac", "facturacion"}) {
        const auto s = FiscalProfile::types(QString::fromUtf8(input));
        EXPECT_EQ(s.name, "DGI · Panamá") << input;
        // first() on an empty QList is undefined, so a wrong count has to end the test here.
        ASSERT_EQ(s.types.size(), 4);
        EXPECT_EQ(s.types.first(), (FiscalProfile::IdentityType{"none", "Ninguno"}));
    }
    // An unknown code is kept as the name and gets a single general type, so there is still
    // something to choose.
    EXPECT_EQ(FiscalProfile::types("ven").name, "ven");
    EXPECT_EQ(FiscalProfile::types("ven").types, (QList<FiscalProfile::IdentityType>{{"tax", "Nº fiscal"}}));
    EXPECT_EQ(FiscalProfile::types("").name, "");

    EXPECT_EQ(FiscalProfile::detectCode("Régimen ITBMS general"), "dgi");
    // "sat" comes first in the text, yet the result is dian, so the position of a keyword does not
    // decide between systems.
    EXPECT_EQ(FiscalProfile::detectCode("sat ... colombia"), "dian");
    EXPECT_EQ(FiscalProfile::detectCode("facturación"), std::nullopt);
}

// A keyword is a whole word: a Panamanian text that merely contains the
// letters of another country's keyword stays Panamanian.
TEST(FiscalProfile, KeywordsMatchWholeWordsOnly)
{
    // Signs such as "=" and ";" end a word, but accented letters do not: if "é" were taken as a
    // boundary, "satélite" would give "sat". With two keywords in "moneda=ves;itbms", seniat wins
    // over dgi.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"Cierre los jueves · ITBMS 7%", QStringLiteral("dgi")},
        {"Guarde las claves del PAC; impuesto ITBMS", QStringLiteral("dgi")},
        {"Sucursal Las Nieves, régimen ITBMS", QStringLiteral("dgi")},
        {"jueves claves Nieves", std::nullopt},
        {"Bolívares: VES", QStringLiteral("seniat")},
        {"moneda=ves;itbms", QStringLiteral("seniat")},
        {"satélite", std::nullopt},
        {"SAT México", QStringLiteral("sat")},
        {"diana", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(FiscalProfile::detectCode(QString::fromUtf8(text)), expected) << text;

    // The second record has priority over the first, but its empty text is passed over, and a
    // number such as 507 is returned as text.
    EXPECT_EQ(FiscalProfile::code(obj(R"({"tax_system":"dian"})"), obj(R"({"provider":"dgi"})")), "dgi");
    EXPECT_EQ(FiscalProfile::code(obj(R"({"country":507})"), obj(R"({"tax_system":""})")), "507");
    EXPECT_EQ(FiscalProfile::code(obj("{}"), std::nullopt), std::nullopt);

    // Values come out in key order, arrays and inner objects included. Empty texts and nulls are
    // dropped, and true becomes "1".
    EXPECT_EQ(FiscalProfile::flattenStrings(QJsonDocument::fromJson(R"({"a":["x","",2,true,null],"b":{"c":"y"}})").object()),
              (QStringList{"x", "2", "1", "y"}));

    // enable_inline_tax in the first record outranks enable_pos_tax in the second, so false wins
    // over 1.
    EXPECT_EQ(FiscalProfile::parseInlineTax(obj(R"({"enable_inline_tax":false})"), obj(R"({"enable_pos_tax":1})")), false);
    EXPECT_EQ(FiscalProfile::parseInlineTax(obj("{}"), obj(R"({"enable_pos_tax":"0"})")), false);
    // Unrecognised text counts as on, and so does a null under a key that is present. Only when
    // both keys are absent is there no value, which lets a caller tell "not stated" from "off".
    EXPECT_EQ(FiscalProfile::parseInlineTax(obj("{}"), obj(R"({"enable_pos_tax":"maybe"})")), true);
    EXPECT_EQ(FiscalProfile::parseInlineTax(obj(R"({"enable_inline_tax":null})"), obj("{}")), true);
    EXPECT_EQ(FiscalProfile::parseInlineTax(obj("{}"), obj("{}")), std::nullopt);
    EXPECT_EQ(FiscalProfile::parseDisableOrderTax(obj(R"({"disable_order_tax":"1"})")), true);
    EXPECT_EQ(FiscalProfile::parseDisableOrderTax(obj("{}")), std::nullopt);
}
