// The repair desk, a phone on the USB cable and the spare parts that fit it.
#include "CounterFixture.h"

#include "backend/KeychainHelper.h"
#include "core/DeviceSnapshot.h"
#include "store/AppDatabase.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"

#include <QJsonArray>
#include <QSettings>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace postest {
namespace {

// Drives the counter's repair desk through CounterFixture: metadata from the fake server, a phone
// report handed in as if read over USB, a parts search and a stored sale opened for editing.
// Metadata is loaded first where a test needs the checklist, brands or models, because the phone's
// flags and the sale's states are checked against those lists. Applying a report can start
// requests of its own, so tests poll for the chosen model instead of reading it at once. The phone
// helper returns the same contents on each call, which lets a test apply one report twice or
// change a copy into another phone.
class RepairTest : public CounterFixture
{
protected:
    static USBExam phone()
    {
        USBExam e;
        e.deviceName = QStringLiteral("iPhone de Ana");
        e.model = QStringLiteral("iPhone 13 Pro");
        e.productType = QStringLiteral("iPhone14,2");
        e.ios = QStringLiteral("17.2");
        e.imei = QStringLiteral("351234567890123");
        e.serial = QStringLiteral("F2LXYZ");
        e.cycles = 412;
        e.healthPercent = 86;
        e.colorName = QStringLiteral("Grafito");
        e.storageGB = QStringLiteral("128 GB");
        e.autoFlags = {{QStringLiteral("cellular"), QStringLiteral("damaged")}, {QStringLiteral("wifi"), QStringLiteral("good")}};
        return e;
    }
};

TEST_F(RepairTest, MetadataFillsLabelsChecklistAndLists)
{
    // Both answers are set before the checklist is known. The load keeps "Pantalla", which the
    // server lists, drops "Botón", which it does not, and starts unanswered items such as "Cámara"
    // at not_applicable.
    pos->setRepairChecklistState(QStringLiteral("Pantalla"), QStringLiteral("yes"));
    pos->setRepairChecklistState(QStringLiteral("Botón"), QStringLiteral("no"));
    awaitTask(pos->loadRepairMeta(token, 0));
    EXPECT_TRUE(pos->repairModuleOn());
    // Model 0 means no model chosen, so the request must go out without a model_id instead of
    // asking for model 0.
    EXPECT_FALSE(server.requests("GET", QStringLiteral("repair-checklist")).first().queryValue(QStringLiteral("model_id")));
    EXPECT_EQ(pos->repairSerialLabel(), QStringLiteral("IMEI"));
    EXPECT_EQ(pos->repairBrandLabel(), QStringLiteral("Marca"));
    EXPECT_EQ(pos->repairProblems(), (QStringList{QStringLiteral("Pantalla rota"), QStringLiteral("No carga")}));
    ASSERT_EQ(pos->repairCustomFields().size(), 1);
    EXPECT_EQ(pos->repairCustomFields().first().id, 7);
    EXPECT_EQ(pos->repairChecklistStates().value(QStringLiteral("Pantalla")), QStringLiteral("yes"));
    EXPECT_EQ(pos->repairChecklistStates().value(QStringLiteral("Cámara")), QStringLiteral("not_applicable"));
    EXPECT_FALSE(pos->repairChecklistStates().contains(QStringLiteral("Botón")));
    EXPECT_EQ(pos->repairBrands().size(), 2);
    EXPECT_EQ(pos->repairModels().size(), 3);

    // Brands are kept; models follow the chosen brand.
    pos->setSelectedRepairBrand(2);
    awaitTask(pos->loadRepairMeta(token, 13));
    // One request over both loads: the second reuses the brands already held, while models are
    // asked for again with brand_id 2 and shrink from three to one.
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("brand")), 1);
    EXPECT_EQ(server.requests("GET", QStringLiteral("device-model")).last().queryValue(QStringLiteral("brand_id")),
              QStringLiteral("2"));
    EXPECT_EQ(pos->repairModels().size(), 1);
    EXPECT_TRUE(pos->repairChecklistItems().contains(QStringLiteral("Face ID")));
}

TEST_F(RepairTest, FailedMetadataKeepsLabelsAndTellsWhetherStatusesAreKnown)
{
    // With the checklist route failing, the module counts as off and the serial label is the
    // built-in wording, not the "IMEI" that a good reply brings.
    server.on("GET", QStringLiteral("repair-checklist"), FakeBackend::Reply::json(QJsonObject{}, 500));
    awaitTask(pos->loadRepairMeta(token, std::nullopt));
    EXPECT_FALSE(pos->repairModuleOn());
    EXPECT_EQ(pos->repairSerialLabel(), QStringLiteral("IMEI / N.º de serie"));
}

TEST_F(RepairTest, NamesTokensAndMatchesFollowTheExamples)
{
    // Folding lowers the case, turns hyphens, underscores and brackets into spaces, joins runs of
    // spaces and trims the ends. A full stop stays, so "Apple  Inc." becomes "apple inc." and not
    // "apple inc".
    EXPECT_EQ(CounterController::foldName(QStringLiteral("iPhone 13 Pro-Max (A2484)")), QStringLiteral("iphone 13 pro max a2484"));
    EXPECT_EQ(CounterController::foldName(QStringLiteral("Apple  Inc.")), QStringLiteral("apple inc."));
    EXPECT_EQ(CounterController::foldName(QStringLiteral("  Galaxy_S21 ")), QStringLiteral("galaxy s21"));
    // Order matters in this list: the full folded name, its first two and first three words, the
    // full name and the two-word form without spaces, then the product type with and without its
    // comma. A one-letter name yields no token at all.
    EXPECT_EQ(CounterController::deviceSearchTokens(QStringLiteral("iPhone 13 Pro Max"), QStringLiteral("iPhone14,3")),
              (QStringList{QStringLiteral("iphone 13 pro max"), QStringLiteral("iphone 13"), QStringLiteral("iphone 13 pro"),
                           QStringLiteral("iphone13promax"), QStringLiteral("iphone13"), QStringLiteral("iphone14,3"),
                           QStringLiteral("iphone143")}));
    EXPECT_TRUE(CounterController::deviceSearchTokens(QStringLiteral("X"), QString()).isEmpty());

    const QStringList brandHints{QStringLiteral("Apple"), QStringLiteral("Apple Inc"), QStringLiteral("iPhone")};
    // An exact name wins, but a longer name that contains a hint will do when there is nothing
    // better, as with "Apple Store Repairs".
    EXPECT_EQ(CounterController::bestRepairMatch({{1, QStringLiteral("Samsung")}, {2, QStringLiteral("Apple")}}, brandHints)->id, 2);
    EXPECT_EQ(CounterController::bestRepairMatch({{3, QStringLiteral("Apple Store Repairs")}}, brandHints)->id, 3);
    // "iPhone 13" comes first and is part of the hint, yet the exact "iPhone 13 Pro" must win;
    // taking the first partial match would give 12.
    EXPECT_EQ(CounterController::bestRepairMatch({{12, QStringLiteral("iPhone 13")}, {13, QStringLiteral("iPhone 13 Pro")}},
                                                {QStringLiteral("iPhone 13 Pro")})->id,
              13);
    EXPECT_FALSE(CounterController::bestRepairMatch({{1, QStringLiteral("Samsung")}}, {QStringLiteral("Nokia")}));
}

TEST_F(RepairTest, ExaminedPhoneFillsTheIntakeOnceAndTheUserWins)
{
    awaitTask(pos->loadRepairMeta(token, std::nullopt));
    pos->setPanicUSBEnabled(true);
    pos->setSaleNote(QStringLiteral("Cliente espera"));
    pos->applyUSBExam(phone(), true);
    EXPECT_TRUE(pos->usbConnected());
    // The IMEI is used here even though the phone also reports a serial number.
    EXPECT_EQ(pos->plateVIN(), QStringLiteral("351234567890123"));
    EXPECT_EQ(pos->infoText(), QStringLiteral("iPhone de Ana · iPhone 13 Pro · Grafito · 128 GB · IMEI 351234567890123 · ")
                                   + phone().batteryAgeText());
    // The phone's flags become checklist answers: cellular "damaged" gives "no" for "Señal / red",
    // and wifi "good" gives "yes" for "Wi-Fi".
    EXPECT_EQ(pos->repairChecklistStates().value(QStringLiteral("Señal / red")), QStringLiteral("no"));
    EXPECT_EQ(pos->repairChecklistStates().value(QStringLiteral("Wi-Fi")), QStringLiteral("yes"));
    // The report goes on a new line below what was typed, so the user's note survives.
    EXPECT_TRUE(pos->saleNote().startsWith(QStringLiteral("Cliente espera\n")));
    EXPECT_EQ(pos->linkedDeviceLabel(), QStringLiteral("iPhone 13 Pro"));
    ASSERT_NE(pos->deviceSnapshot(), nullptr);

    const std::optional<QJsonObject> payload = pos->usbExamPayload();
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->value("health").toInt(), 86);
    // toString gives an empty string for a missing key as well as for a value that is not text, so
    // this only rules out battery text; the 86 travels as a number under "health".
    EXPECT_EQ(payload->value("battery").toString(), QString());
    EXPECT_FALSE(payload->contains("percent"));

    // A typed serial is never replaced; the same report is not announced twice.
    pos->setPlateVIN(QStringLiteral("ABC123"));
    // Emptied first, so that a message found after the second report could only come from that
    // report.
    pos->setInfoMessage(std::nullopt);
    pos->applyUSBExam(phone(), true);
    EXPECT_EQ(pos->plateVIN(), QStringLiteral("ABC123"));
    EXPECT_FALSE(pos->infoMessage().has_value());

    // No report means the phone was unplugged. The connection and the device label go, but the
    // serial and the snapshot stay, so the intake can be finished without the phone.
    pos->applyUSBExam(std::nullopt, true);
    EXPECT_FALSE(pos->usbConnected());
    EXPECT_EQ(pos->plateVIN(), QStringLiteral("ABC123"));
    EXPECT_TRUE(pos->linkedDeviceLabel().isEmpty());
    ASSERT_NE(pos->deviceSnapshot(), nullptr);
}

TEST_F(RepairTest, RepairDeskChoosesBrandAndModelWithTheStoredToken)
{
    awaitTask(pos->loadRepairMeta(token, std::nullopt));
    pos->enterRepairMode();
    pos->applyUSBExam(phone(), true);
    // Choosing a model needs the brand's model list, which arrives from the server after
    // applyUSBExam has returned, so the test waits for the choice.
    ORBEL_TRY_COMPARE(pos->selectedRepairModel(), 13);
    EXPECT_EQ(pos->selectedRepairBrand(), 1);
    EXPECT_TRUE(pos->repairDeskOpen());
    // The models were reloaded for the chosen brand with the session's token.
    const FakeBackend::Request models = server.requests("GET", QStringLiteral("device-model")).last();
    EXPECT_EQ(models.queryValue(QStringLiteral("brand_id")), QStringLiteral("1"));
    EXPECT_EQ(models.bearerToken(), token);

    // Another phone replaces an automatic choice but not the user's.
    pos->setSelectedRepairBrand(2);
    USBExam other = phone();
    other.model = QStringLiteral("iPhone 13");
    other.imei = QStringLiteral("359999999999999");
    pos->applyUSBExam(std::nullopt, false);
    pos->applyUSBExam(other, true);
    ORBEL_TRY_COMPARE(pos->selectedRepairModel(), 12);
    EXPECT_EQ(pos->selectedRepairBrand(), 2);
}

TEST_F(RepairTest, DevicePartsAreRankedForThePhone)
{
    bootstrapOnline();
    // A phone case is put in the local store to show that stock with no link to the phone's name
    // or to a part kind does not reach the list.
    storeItem(60, 600, QStringLiteral("Funda silicona"), 5, 3);
    pos->applyUSBExam(phone(), true);
    awaitTask(pos->loadDeviceParts(token));
    EXPECT_EQ(server.requests("GET", QStringLiteral("product")).last().queryValue(QStringLiteral("name")),
              QStringLiteral("iPhone 13 Pro"));
    QStringList names;
    for (const POSProductItem& t : pos->partsCatalog())
        names << t.name();
    // Equal scores (device words, a part kind) go by name; chargers and
    // cables score on their kind alone; a case matches nothing and is left out.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Batería iPhone 13"), QStringLiteral("Pantalla OLED iPhone 13"),
                                  QStringLiteral("Cable USB-C"), QStringLiteral("Cargador 20W")}));

    // The kind narrows only what is shown; going back to sale mode then empties the parts list and
    // the serial, so neither leaks into the next sale.
    pos->setPartsKind(QStringLiteral("battery"));
    QStringList visible;
    for (const POSProductItem& t : pos->visibleCatalog())
        visible << t.name();
    EXPECT_EQ(visible, QStringList{QStringLiteral("Batería iPhone 13")});
    pos->enterSaleMode();
    EXPECT_TRUE(pos->partsCatalog().isEmpty());
    EXPECT_TRUE(pos->plateVIN().isEmpty());
}

TEST_F(RepairTest, StoredSaleLoadsIntoTheRepairDesk)
{
    storeItem(4, 40, QStringLiteral("Pantalla OLED iPhone 13"), 120, 2);
    awaitTask(pos->loadRepairMeta(token, std::nullopt));
    const QDateTime before = pos->repairDue();
    // Values come in mixed forms on purpose: the status and discount are text, the checklist mixes
    // cases and a number, and some lines lack fields, so the load has to cope with each form.
    const QJsonObject sale{
        {"sub_type", "repair"},
        {"repair_status_id", "3"},
        {"repair_serial_no", "3512"},
        {"repair_due_date", "2026-12-24"},
        {"repair_checklist", QJsonObject{{"Pantalla", "DAMAGED"}, {"Cámara", "Good"}, {"Wi-Fi", "ok"}, {"Batería", 1}}},
        {"discount_type", "percentage"},
        {"discount_amount", "5"},
        {"sell_lines", QJsonArray{QJsonObject{{"product_id", 55}, {"variation_id", 0}, {"unit_price_inc_tax", 0},
                                              {"unit_price", 12.5}, {"quantity", 1}, {"line_discount_amount", 0},
                                              {"discount_amount", 3}},
                                  QJsonObject{{"product_id", 4}, {"variation_id", 40}, {"quantity", 1},
                                              {"unit_price_inc_tax", 99}},
                                  QJsonObject{{"quantity", 1}}}},
        {"payment_lines", QJsonArray{QJsonObject{{"amount", 100}, {"method", "card"}, {"id", 9}},
                                     QJsonObject{{"amount", 20}, {"is_return", 1}},
                                     QJsonObject{{"amount", 0}}}}};
    pos->loadInvoiceForEdit(sale, 812);
    EXPECT_EQ(pos->infoText(), QStringLiteral("Editando factura #812"));
    EXPECT_EQ(pos->deskMode(), POSDeskMode::repair);
    EXPECT_EQ(pos->selectedRepairStatus(), 3);
    EXPECT_TRUE(pos->useRepairDue());
    EXPECT_EQ(pos->repairDue().date(), QDate(2026, 12, 24));
    EXPECT_NE(pos->repairDue(), before);
    const QMap<QString, QString>& states = pos->repairChecklistStates();
    // Words are read without regard to case: "DAMAGED" is "no" and "Good" is "yes". The number 1
    // also counts as "yes", while an unknown word such as "ok", or an item the sale does not
    // mention, becomes not_applicable.
    EXPECT_EQ(states.value(QStringLiteral("Pantalla")), QStringLiteral("no"));
    EXPECT_EQ(states.value(QStringLiteral("Cámara")), QStringLiteral("yes"));
    EXPECT_EQ(states.value(QStringLiteral("Wi-Fi")), QStringLiteral("not_applicable"));
    EXPECT_EQ(states.value(QStringLiteral("Batería")), QStringLiteral("yes"));
    EXPECT_EQ(states.value(QStringLiteral("Señal / red")), QStringLiteral("not_applicable"));
    // Three lines are stored but two arrive: the last names no product and is left out.
    ASSERT_EQ(pos->cart().size(), 2);
    // Zero counts as not given. Variation 0 falls back to product id 55, the zero price with tax
    // to unit_price 12.5, and the zero line discount to discount_amount 3. With no name in the
    // sale, the line is called "Producto".
    EXPECT_EQ(pos->cart().at(0).variationId(), 55);
    EXPECT_EQ(pos->cart().at(0).name(), QStringLiteral("Producto"));
    EXPECT_DOUBLE_EQ(pos->cart().at(0).unitPrice(), 12.5);
    EXPECT_DOUBLE_EQ(pos->cart().at(0).discountAmount(), 3);
    EXPECT_EQ(pos->cart().at(1).name(), QStringLiteral("Pantalla OLED iPhone 13"));
    // The list price is the stored item's 120, not the 99 the sale was made at, and the name also
    // comes from the store.
    EXPECT_DOUBLE_EQ(pos->cart().at(1).listPrice(), 120);
    EXPECT_FALSE(pos->cart().at(1).tracksStock());
    // The payments are sorted by kind: 100 by card keeps its id 9 as a payment, the 20 marked
    // is_return goes to the change lines, and the zero amount is dropped.
    ASSERT_EQ(pos->paymentLines().size(), 1);
    EXPECT_EQ(pos->paymentLines().first().paymentId(), 9);
    ASSERT_EQ(pos->changeReturnLines().size(), 1);
    EXPECT_DOUBLE_EQ(pos->changeReturnLines().first().amount(), 20);

    // An unreadable due date keeps the date the counter had.
    const QDateTime kept = pos->repairDue();
    // Only the due date differs from the first load, so a changed date could come from nothing but
    // the unreadable text.
    QJsonObject again = sale;
    again.insert("repair_due_date", "pronto");
    pos->loadInvoiceForEdit(again, 812);
    EXPECT_EQ(pos->repairDue(), kept);
    EXPECT_TRUE(pos->useRepairDue());
}

} // namespace
} // namespace postest
