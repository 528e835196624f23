// Reading an examination back from stored job sheets and sales, and the
// HTML of the inspection report.
#include "device/ExamPrintTemplate.h"
#include "device/HardwareExamCatalog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <utility>

using Exam = PanicIPhoneBridge::Exam;

namespace {

// A literal that does not parse, or is not an object, gives an empty object instead of a failure,
// so a typo in a test's JSON shows up as absent keys. Escapes such as \n in the raw strings are
// decoded by the JSON parser, not by C++.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A file that cannot be opened gives a null string; the comparison with the generated HTML then
// fails like any other difference.
QString golden(const QString& name)
{
    QFile file(QStringLiteral(ORBEL_DEVICE_GOLDEN_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Shared by the golden, structure and fragment tests. The golden files and the counts in
// DocumentStructure depend on these values, so a change here must be carried over to both.
ExamPrintTemplate::Context richContext()
{
    Exam e;
    // Angle brackets, an ampersand and quotes in one name: DocumentStructure looks for the escaped
    // form of each.
    e.deviceName = QStringLiteral("iPhone de <Ana> & \"Luis\"");
    e.model = QStringLiteral("iPhone 15 Pro");
    e.productType = QStringLiteral("iPhone16,1");
    e.ios = QStringLiteral("17.5.1 21F90");
    e.imei = QStringLiteral("356789012345678");
    e.serial = QStringLiteral("F2LXK0ABCDEF");
    e.udid = QStringLiteral("00008130-001A2B3C4D5E6F70");
    e.colorName = QStringLiteral("Titanio natural");
    e.storageGB = QStringLiteral("256 GB");
    e.batteryPercent = 87;
    e.healthPercent = 92;
    e.cycles = 212;
    e.putValue(QStringLiteral("Temperatura"), QStringLiteral("30.5 °C"));
    // Collides on purpose with the imei field above. The page must leave this reading out, which
    // is checked by counting ">otro<".
    e.putValue(QStringLiteral("IMEI"), QStringLiteral("otro"));
    e.putValue(QStringLiteral("WiFi"), QStringLiteral("a4:c3:f0:11:22:33"));
    // The blanks around the label and the value must be trimmed; the page is expected to hold
    // "Región" and "LL/A".
    e.putValue(QStringLiteral(" Región "), QStringLiteral(" LL/A "));
    e.autoFlags.insert(QStringLiteral("wifi"), QStringLiteral("good"));
    // The phone's own reading says good while the mark set further down says damaged. The mark
    // decides the printed state, and the flag makes the hint read USB.
    e.autoFlags.insert(QStringLiteral("display"), QStringLiteral("good"));

    ExamPrintTemplate::Context c;
    c.business = QStringLiteral("Taller <b>Orbel</b>");
    // The outer blanks must be dropped and the ampersand escaped inside the src attribute.
    c.logoURL = QStringLiteral(" https://shop.example/logo.png?a=1&b=2 ");
    c.technician = QStringLiteral("Marta");
    c.customer = QStringLiteral("Luis O'Neil");
    c.customerMobile = QStringLiteral("6000-0000");
    c.jobNo = QStringLiteral("JS-0042");
    // A fixed moment, since the golden comparison needs the same output on each run.
    c.date = QDateTime(QDate(2024, 5, 3), QTime(17, 42));
    c.exam = e;
    // Fill the whole catalogue first, then overwrite two entries. Of 15 tests, one ends damaged,
    // one good and 13 not applicable, the three totals DocumentStructure looks for.
    for (const auto& t : HardwareExamCatalog::tests()) {
        c.hardware.insert(t.key, QStringLiteral("not_applicable"));
    }
    c.hardware.insert(QStringLiteral("display"), QStringLiteral("damaged"));
    c.hardware.insert(QStringLiteral("charge"), QStringLiteral("good"));
    // The first finding carries markup to escape and no diagnosis; the second has a number where
    // text is usual and must still print as 42.
    c.matches = {QJsonObject{{QStringLiteral("pattern_value"), QStringLiteral("watchdog <timeout>")}},
                 QJsonObject{{QStringLiteral("pattern_value"), 42}, {QStringLiteral("diagnosis"), QStringLiteral("i2c")}}};
    return c;
}

int countOf(const QString& html, const QString& needle)
{
    return static_cast<int>(html.count(needle));
}

} // namespace

// Words are matched without regard to case, but blanks are not trimmed: " ok" is not recognised.
// An unrecognised word becomes not_applicable, never damaged, so an unreadable entry does not
// count as a fault.
TEST(ExamReport, Normalize)
{
    struct Case {
        const char* word;
        const char* status;
    };
    const Case cases[] = {{"YES", "good"},     {"Bueno", "good"},     {"pass", "good"},   {"DAÑADO", "damaged"},
                          {"Falla", "damaged"}, {"no", "damaged"},     {" ok", "not_applicable"},
                          {"1", "not_applicable"}, {"", "not_applicable"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(ExamPrintTemplate::normalize(QString::fromUtf8(c.word)), QString::fromUtf8(c.status));
    }
}

TEST(ExamReport, ExamFromComment)
{
    // Only a serial: no examination.
    EXPECT_FALSE(ExamPrintTemplate::exam(json(R"({"comment_by_ss":"=== EXAMEN USB ===\nSerie: F2L"})")));

    // One comment for several rules: the block may follow other text, line ends may be CRLF,
    // labels match in any case with blanks trimmed, and the first of two "Equipo" lines wins. The
    // leading "Color " is dropped from the colour, and a cycle count of 0 reads as no value.
    const auto e = ExamPrintTemplate::exam(json(
        R"({"comment_by_ss":"Nota\n=== EXAMEN USB ===\r\n  equipo:   Ana  \nColor: Color Azul\nSalud / edad: 87% · 2 años\nCiclos (edad): 0\nEquipo: Otro"})"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->deviceName, QStringLiteral("Ana"));
    EXPECT_EQ(e->colorName, QStringLiteral("Azul"));
    EXPECT_EQ(e->healthPercent, 872);
    EXPECT_FALSE(e->cycles);

    // The heading is also found in lower case and without its equals signs. The colour prefix, in
    // contrast, is case-sensitive, so "color azul" stays whole, and a health of 0 reads as no
    // value.
    const auto lower = ExamPrintTemplate::exam(json(R"({"comment_by_ss":"examen usb\nModelo: x\nColor: color azul\nSalud / edad: 0%"})"));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->colorName, QStringLiteral("color azul"));
    EXPECT_FALSE(lower->healthPercent);

    // An empty comment wins over the sale note.
    EXPECT_FALSE(ExamPrintTemplate::exam(json(R"({"comment_by_ss":"","sale_note":"=== EXAMEN USB ===\nEquipo: Ana"})")));
    // The sale note is read when the sheet has no comment key at all.
    EXPECT_TRUE(ExamPrintTemplate::exam(json(R"({"sale_note":"=== EXAMEN USB ===\nEquipo: Ana"})")));

    // The written block reads back.
    Exam written;
    written.deviceName = QStringLiteral("Ana");
    written.model = QStringLiteral("iPhone 14 Pro");
    written.productType = QStringLiteral("iPhone15,2");
    written.imei = QStringLiteral("35");
    written.healthPercent = 88;
    written.cycles = 512;
    // What report() writes must be readable by exam(). The model comes back with the product type
    // in brackets in the same field, because the written line joins the two.
    const auto back = ExamPrintTemplate::exam(QJsonObject{{QStringLiteral("comment_by_ss"), written.report()}});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->deviceName, QStringLiteral("Ana"));
    EXPECT_EQ(back->model, QStringLiteral("iPhone 14 Pro (iPhone15,2)"));
    EXPECT_EQ(back->healthPercent, 88);
    EXPECT_EQ(back->cycles, 512);
}

TEST(ExamReport, ExamFromStoredDictionary)
{
    // The dictionary comes first and the comment fills its gaps: the empty device and the health
    // of 0 are taken from the block, while the model stays. Numbers may be stored as text, as
    // "300" shows. Among the flags, the number 2 becomes not_applicable, and the boolean for
    // battery leaves no flag.
    const auto e = ExamPrintTemplate::exam(json(
        R"({"usb_exam":{"device":"","model":"iPhone 13","battery_health":0,"battery_cycles":"300","wifi":"ok","cellular":2,"battery":true},
            "comment_by_ss":"=== EXAMEN USB ===\nEquipo: Ana\nSalud / edad: 91%"})"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->deviceName, QStringLiteral("Ana"));
    EXPECT_EQ(e->model, QStringLiteral("iPhone 13"));
    EXPECT_EQ(e->healthPercent, 91);
    EXPECT_EQ(e->cycles, 300);
    EXPECT_EQ(e->autoFlags.value(QStringLiteral("wifi")), QStringLiteral("good"));
    EXPECT_EQ(e->autoFlags.value(QStringLiteral("cellular")), QStringLiteral("not_applicable"));
    EXPECT_FALSE(e->autoFlags.contains(QStringLiteral("battery")));

    // An empty dictionary is no dictionary.
    EXPECT_FALSE(ExamPrintTemplate::exam(json(R"({"usb_exam":{},"comment_by_ss":"nada"})")));
}

TEST(ExamReport, Hardware)
{
    // Entries may be filed under the Spanish title or the short key; with both present, the title
    // wins, so "Pantalla" beats "display". Booleans and numbers are not read as a verdict. The
    // flags in usb_exam supply tests the checklist does not mention.
    const auto map = ExamPrintTemplate::hardware(json(
        R"({"repair_checklist":{"Pantalla":"OK","display":"falla","touch":true,"Botones":1},"usb_exam":{"charge":"bad","cellular":"ok"}})"));
    // The 15 catalogue tests plus one more entry that usb_exam brings in.
    EXPECT_EQ(map.size(), 16);
    EXPECT_EQ(map.value(QStringLiteral("display")), QStringLiteral("good"));
    EXPECT_EQ(map.value(QStringLiteral("touch")), QStringLiteral("not_applicable"));
    EXPECT_EQ(map.value(QStringLiteral("buttons")), QStringLiteral("not_applicable"));
    EXPECT_EQ(map.value(QStringLiteral("charge")), QStringLiteral("damaged"));
    EXPECT_EQ(map.value(QStringLiteral("cellular")), QStringLiteral("good"));

    // A repair_checklist that is not an object is passed over in favour of checklist. The tests it
    // does not name are still listed, which gives 15 entries.
    const auto fallback = ExamPrintTemplate::hardware(json(R"({"repair_checklist":"x","checklist":{"mic":"yes"}})"));
    EXPECT_EQ(fallback.size(), 15);
    EXPECT_EQ(fallback.value(QStringLiteral("mic")), QStringLiteral("good"));
}

TEST(ExamReport, PanicMatches)
{
    EXPECT_TRUE(ExamPrintTemplate::panicMatches(QStringLiteral("sin bloque")).isEmpty());
    // The heading matches in any case and may carry a count. The numbering and the blanks after it
    // are stripped from each finding, and the diagnosis stays empty.
    const auto two = ExamPrintTemplate::panicMatches(QStringLiteral("x\n=== panic (2) ===\n1. watchdog timeout\n2.  i2c error\n"));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.at(0).value(QStringLiteral("pattern_value")).toString(), QStringLiteral("watchdog timeout"));
    EXPECT_EQ(two.at(1).value(QStringLiteral("pattern_value")).toString(), QStringLiteral("i2c error"));
    EXPECT_EQ(two.at(1).value(QStringLiteral("diagnosis")).toString(), QString());
    QString seven = QStringLiteral("=== PANIC ===");
    for (int i = 1; i <= 7; ++i) {
        // One arg() call fills both places of %1, so the first line becomes "1. p1". Seven such
        // lines must be cut to five findings.
        seven += QStringLiteral("\n%1. p%1").arg(i);
    }
    EXPECT_EQ(ExamPrintTemplate::panicMatches(seven).size(), 5);
}

TEST(ExamReport, GoldenDocumentAndFragment)
{
    const auto c = richContext();
    const QString page = ExamPrintTemplate::document(c);
    // The same data goes into both forms; only the standalone switch differs.
    ExamPrintTemplate::Context embedded = c;
    embedded.standalone = false;
    const QString block = ExamPrintTemplate::fragment(embedded);
    for (const auto& [name, actual] : {std::pair{QStringLiteral("exam-document.html"), page},
                                       std::pair{QStringLiteral("exam-fragment.html"), block}}) {
        SCOPED_TRACE(name.toStdString());
        const QString expected = golden(name);
        EXPECT_EQ(actual, expected);
        // On a difference the output is written to the temporary folder under the golden name plus
        // ".actual". If that file cannot be opened nothing more is reported, as the expectation
        // above has already failed.
        if (actual != expected) {
            // Kept beside the run for review; never copied over the golden file by the test.
            QFile out(QDir::temp().filePath(name + QStringLiteral(".actual")));
            if (out.open(QIODevice::WriteOnly)) {
                out.write(actual.toUtf8());
            }
        }
    }
}

TEST(ExamReport, DocumentStructure)
{
    const QString page = ExamPrintTemplate::document(richContext());
    // Takes the text between the style tags without the newlines next to them, so the split below
    // counts exactly the lines of CSS.
    const QString style = page.section(QStringLiteral("<style>\n"), 1).section(QStringLiteral("\n</style>"), 0, 0);
    EXPECT_EQ(style.split(QLatin1Char('\n')).size(), 48);
    EXPECT_TRUE(style.startsWith(QStringLiteral("  @page{size:A4;margin:12mm}")));
    // One card per catalogue test, whatever its state.
    EXPECT_EQ(countOf(page, QStringLiteral("<div class=\"test\">")), 15);
    // Escaped everywhere: the business name, the phone name, the logo address.
    EXPECT_TRUE(page.contains(QStringLiteral("<h1>Taller &lt;b&gt;Orbel&lt;/b&gt;</h1>")));
    EXPECT_TRUE(page.contains(QStringLiteral("iPhone de &lt;Ana&gt; &amp; &quot;Luis&quot;")));
    EXPECT_TRUE(page.contains(QStringLiteral("src=\"https://shop.example/logo.png?a=1&amp;b=2\"")));
    EXPECT_FALSE(page.contains(QStringLiteral("<b>Orbel</b>")));
    // The temperature comes after every other reading; IMEI is never read from the readings.
    EXPECT_GT(page.indexOf(QStringLiteral("Temperatura")), page.indexOf(QStringLiteral("a4:c3:f0:11:22:33")));
    EXPECT_EQ(countOf(page, QStringLiteral(">otro<")), 0);
    EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"k\">Región</span><span class=\"v\">LL/A</span>")));
    // A damaged display shows FALLA and no hint; the charge is good.
    // A damaged display: FALLA, and the USB hint since the reading judged the display.
    EXPECT_TRUE(page.contains(QStringLiteral(
        "<div class=\"test\"><div class=\"t\">Pantalla</div><div class=\"hint\">USB</div><span class=\"bad\">FALLA</span>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<b>1</b>OK")));
    EXPECT_TRUE(page.contains(QStringLiteral("<b>1</b>Fallas")));
    EXPECT_TRUE(page.contains(QStringLiteral("<b>13</b>N/A · no probado")));
    EXPECT_TRUE(page.contains(QStringLiteral("<td>42</td><td>i2c</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral("Revisar causa probable · no es un diagnóstico cerrado")));
}

TEST(ExamReport, WithoutExamination)
{
    ExamPrintTemplate::Context c;
    c.business = QStringLiteral("   ");
    c.logoURL = QStringLiteral("  ");
    c.customer = QStringLiteral("—");
    c.date = QDateTime(QDate(2024, 5, 3), QTime(9, 5));
    const QString page = ExamPrintTemplate::document(c);
    EXPECT_TRUE(page.contains(QStringLiteral("<h1>OrbelPos</h1>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<img")));
    EXPECT_TRUE(page.contains(QStringLiteral("<div class=\"lbl\">Equipo</div><div class=\"val\">—</div>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<div class=\"kvs\"><div class=\"kv\"><span class=\"v\">Sin lectura USB</span></div></div>")));
    EXPECT_EQ(countOf(page, QStringLiteral(">VISUAL<")), 7);
    EXPECT_EQ(countOf(page, QStringLiteral(">USB<")), 0);
    EXPECT_TRUE(page.contains(QStringLiteral("<b>15</b>N/A")));
    EXPECT_TRUE(page.contains(QStringLiteral("ORBEL-————-————")));
    EXPECT_TRUE(page.contains(QStringLiteral("Firma / acuse del cliente<br></div>")));
    EXPECT_FALSE(page.contains(QStringLiteral("Hallazgos Panic")));
}

// The fragment is placed inside another page, so it must not bring page rules, a top-level heading
// or selectors that could restyle its host.
TEST(ExamReport, FragmentKeepsTheHostPage)
{
    ExamPrintTemplate::Context c = richContext();
    c.standalone = false;
    const QString block = ExamPrintTemplate::fragment(c);
    EXPECT_TRUE(block.startsWith(QStringLiteral("<div class=\"orbel-exam\"><h2>Informe de inspección USB</h2>")));
    EXPECT_FALSE(block.contains(QStringLiteral("<h1>")));
    const QString style = block.section(QStringLiteral("<style>\n"), 1).section(QStringLiteral("\n</style>"), 0, 0);
    EXPECT_FALSE(style.contains(QStringLiteral("@page")));
    EXPECT_FALSE(style.contains(QRegularExpression(QStringLiteral("(^|[ ,])body"))));
    for (const QString& line : style.split(QLatin1Char('\n'))) {
        // Takes what stands before the first brace as the selector list. This relies on each style
        // line holding one rule: a blank line or an @media line would fail the check below.
        const QString selectors = line.trimmed().section(QLatin1Char('{'), 0, 0);
        for (const QString& selector : selectors.split(QLatin1Char(','))) {
            EXPECT_TRUE(selector.trimmed().startsWith(QStringLiteral(".orbel-exam"))) << qPrintable(line);
        }
    }
}

TEST(ExamReport, InvoiceBlockNeedsAnExaminationOrAState)
{
    EXPECT_FALSE(ExamPrintTemplate::invoiceBlock(json(R"({"repair_serial_no":"3567"})"), {}, {}, {}, {}, {}, {}));
    // There is no examination here, but one recorded check is enough for a block. "Altavoz" marked
    // "no" is the single fault counted. The date may vary because only the shape of the block is
    // checked.
    const auto block = ExamPrintTemplate::invoiceBlock(json(R"({"checklist":{"Altavoz":"no"}})"), QStringLiteral("Tienda"), {},
                                                       {}, {}, QStringLiteral("F-1"), QDateTime::currentDateTime());
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->startsWith(QStringLiteral("<div class=\"orbel-exam\">")));
    EXPECT_TRUE(block->contains(QStringLiteral("<b>1</b>Fallas")));
}
