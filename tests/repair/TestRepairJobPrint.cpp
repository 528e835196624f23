// The printed job sheet: the server document's inspection tables removed
// (each pattern inside one table), the exam block placed at the first
// marker, the exam comment shortened, and the escaped local document.
#include "repair/RepairJob.h"
#include "repair/RepairJobPrint.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

// Checks the functions that build the printed HTML, working on plain strings and JSON records
// without a server or a window. The first two tests compare whole documents, so a pattern that
// takes one tag too many or too few fails. The last two follow the record's side: the short
// summary that replaces the exam text of a comment, and the document built locally from a mapped
// RepairJob.
TEST(RepairJobPrintTest, InspectionPatternsRemoveOnlyTheirOwnTables)
{
    struct Case
    {
        const char* label;
        QString html;
        QString kept;
    } cases[] = {
        {"inspection block", "<p>a</p><div class=\"INSP\">x<b>y</b></div><p>b</p>", "<p>a</p><p>b</p>"},
        {"header table", "<table class=\"insp-h\"><tr><td>h</td></tr></table>ok", "ok"},
        {"inspection table", "<table class=\"insp-tbl\"><tr><td>t</td></tr></table>ok", "ok"},
        // The first table has no marker: it stays, only the second goes.
        {"powers on", "<table id=a><tr><td>Cliente</td></tr></table><table><tr><td>POWERS ON</td></tr></table>end",
         "<table id=a><tr><td>Cliente</td></tr></table>end"},
        {"disk", "<table><tr><td>Total</td></tr></table><p>x</p><table class=z><tr><td>Disk / SSD</td></tr></table>",
         "<table><tr><td>Total</td></tr></table><p>x</p>"},
        {"two marked tables", "<table><td>Powers on</td></table><table><td>keep</td></table><table><td>powers on</td></table>",
         "<table><td>keep</td></table>"},
        {"checklist heading", "<h3>Lista de verificación</h3><table><tr><td>c</td></tr></table><p>z</p>", "<h3><p>z</p>"},
    };
    // The case with two marked tables has an unmarked one between them: a match running from the
    // first opening tag to the last closing tag would take "keep" along. In the checklist case the
    // cut begins at the heading's text, so the opening h3 tag is still there in the expected
    // result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RepairJobPrint::removeInspection(c.html), c.kept);
    }
}

TEST(RepairJobPrintTest, ExamBlockGoesBeforeTheFirstMarkerFound)
{
    // A short literal makes the block's exact position readable in the expected strings.
    const QString block = QStringLiteral("[EXAM]");
    struct Case
    {
        const char* label;
        QString html;
        QString printed;
    } cases[] = {
        {"terms first whatever the order", "<p>términos y condiciones</p><p>Comentario del técnico</p>",
         "<p>[EXAM]términos y condiciones</p><p>Comentario del técnico</p>"},
        {"comment marker", "<p>x</p><p>Comentario del técnico: hola</p>", "<p>x</p><p>[EXAM]Comentario del técnico: hola</p>"},
        {"comments key, then renamed", "<h4>repair::lang.comments</h4>", "<h4>[EXAM]Comentarios</h4>"},
        {"no marker: appended", "<html><body>x</body></html>", "<html><body>x</body></html>[EXAM]"},
    };
    // Where both markers occur, the block appears once, ahead of the terms. It goes directly
    // before the marker's text, inside the same element. The comments key serves as marker and is
    // renamed too, so the block has to end up in front of the new word "Comentarios". With no
    // marker it lands after the closing html tag.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RepairJobPrint::injectUSBExam(c.html, block, {}), c.printed);
    }
    // Without an exam: no block, the key still renamed, the comment's exam
    // text shortened to its summary.
    EXPECT_EQ(RepairJobPrint::injectUSBExam(
                  QStringLiteral("<div>Técnico: === EXAMEN USB OrbelPos ===\nSalud 88%</div><h4>REPAIR::LANG.COMMENTS</h4>"),
                  {}, QStringLiteral("Salud 88%")),
              QStringLiteral("<div>Técnico: Salud 88%</div><h4>Comentarios</h4>"));
}

TEST(RepairJobPrintTest, CommentSummary)
{
    // The first three labelled lines are kept and joined; the later "Salud pantalla ok" and
    // "Ciclos 2" do not appear. The carriage return after "iPhone 13" and the blank line must
    // leave neither a stray character nor an empty part between the dots.
    const QJsonObject five{{"comment_by_ss", "=== EXAMEN USB ===\nEquipo: iPhone 13\r\nSalud 88%\n\nCiclos 412\nSalud pantalla ok\nCiclos 2\n"}};
    EXPECT_EQ(RepairJobPrint::usbCommentSummary(five), QStringLiteral("Equipo: iPhone 13 · Salud 88% · Ciclos 412"));
    // An exam heading without a usable line still gives a fixed sentence, so the printed comment
    // is not left blank.
    EXPECT_EQ(RepairJobPrint::usbCommentSummary(QJsonObject{{"comment_by_ss", "=== EXAMEN USB ===\nsin datos"}}),
              QStringLiteral("Examen USB registrado en la hoja."));
    // With no exam heading there is no summary: the result is empty, not the fixed sentence.
    EXPECT_EQ(RepairJobPrint::usbCommentSummary(QJsonObject{{"comment_by_ss", "nada"}}), QString());
    // The mention counts in lower case, in the middle of the text and without the row of equal
    // signs.
    EXPECT_TRUE(RepairJobPrint::hasUSBExam(QJsonObject{{"comment_by_ss", "ver examen usb"}}));
    // A checklist alone is not enough: its key has to be one that belongs to the exam.
    EXPECT_FALSE(RepairJobPrint::hasUSBExam(QJsonObject{{"checklist", QJsonObject{{"Otra cosa", "yes"}}}}));
}

TEST(RepairJobPrintTest, LocalDocumentEscapesEveryValue)
{
    // The values hold the characters with a meaning in HTML: angle brackets, ampersand and double
    // quotes. The result of map is optional and dereferenced directly, so the record needs the id
    // that lets it map.
    const RepairJob job = *RepairJob::map(QJsonObject{{"id", 9},
                                                      {"job_sheet_no", "JS-<9>"},
                                                      {"customer_name", "Ana <script>alert(1)</script> & \"Co\""},
                                                      {"status_name", "Listo"}});
    const QString html = RepairJobPrint::fallbackHTML(job);
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<h1>Hoja de trabajo JS-&lt;9&gt;</h1>")));
    EXPECT_TRUE(html.contains(QStringLiteral("Ana &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;Co&quot;")));
    // No serial and no defects: a dash in both places.
    EXPECT_TRUE(html.contains(QStringLiteral("<p><b>IMEI / Serie</b><br>—</p>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<p><b>Diagnóstico</b><br>—</p>")));
    EXPECT_FALSE(html.endsWith(u'\n'));

    // Here the defects are a text that itself holds a JSON list; the document shows its items
    // joined with a comma, not the brackets and quotes.
    const RepairJob listed = *RepairJob::map(QJsonObject{{"id", 9}, {"defects", "[\"Pantalla\",\"Batería\"]"}, {"serial_no", "35"}});
    EXPECT_TRUE(RepairJobPrint::fallbackHTML(listed).contains(QStringLiteral("<br>Pantalla, Batería</p>")));
}
