/*
 * Shows the report as a scrolling column of cards that is built anew from the controller's state
 * whenever something changes. Signals of the controller and its USB monitor, and palette changes,
 * go through scheduleRebuild(), which folds a burst of them into one rebuild() on a later turn of
 * the event loop. rebuild() sets m_content and m_column before it calls the card builders, because
 * these parent their cards to m_content. Clicks travel the other way: the chips and the print
 * button call the controller, and the pane keeps no marks of its own.
 */
#include "device/PanicReportPane.h"

#include "device/HardwareExamCatalog.h"
#include "device/OrbelUSBVerdict.h"
#include "device/OrbelUSBVerdictBanner.h"
#include "device/PanicAnalyzerController.h"
#include "device/PanicCategory.h"
#include "device/PanicReport.h"
#include "device/PanicUSBMonitor.h"
#include "device/PanicWidgets_p.h"

#include "core/JSONValue.h"
#include "ui/Icons.h"
#include "ui/InspectionColours.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace PanicWidgets;

namespace {

// The ring of the headline: the severity colour faint all round, and the
// gauge fraction drawn from the top, clockwise, with round caps.
class PanicGauge : public QWidget
{
public:
    PanicGauge(double fraction, int count, QColor color, QWidget* parent)
        : QWidget(parent)
        , m_fraction(fraction)
        , m_count(count)
        , m_color(std::move(color))
    {
        setFixedSize(72, 72);
        setObjectName(QStringLiteral("panicGauge"));
        // The class is local to this file, so code elsewhere can read the fraction only through
        // this dynamic property.
        setProperty("fraction", fraction);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen 8 wide paints 4 to each side of its path, so the inset of 4 keeps the whole stroke
        // inside the 72 by 72 widget.
        const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
        p.setPen(QPen(OrbelSurface::withOpacity(m_color, 0.18), 8));
        p.drawEllipse(ring);
        // With a fraction of zero the arc is left out and the faint ring stands alone, without a
        // mark from the round caps.
        if (m_fraction > 0) {
            QPen arc(m_color, 8);
            arc.setCapStyle(Qt::RoundCap);
            p.setPen(arc);
            // Qt counts angles in sixteenths of a degree, from three o'clock and
            // counter-clockwise. The start of 90 * 16 is therefore the top, and the minus sign
            // makes the arc run clockwise: a fraction of 0.55 spans about 198 degrees.
            p.drawArc(ring, 90 * 16, -int(m_fraction * 360 * 16));
        }
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 1.4);
        f.setBold(true);
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_count));
    }

private:
    double m_fraction;
    int m_count;
    QColor m_color;
};

// The font is scaled from the label's own default, so texts follow the application's font size. An
// invalid colour, the default, leaves the palette alone. The text format stays on Qt's automatic
// detection, so callers that show text out of a finding switch the label to plain text afterwards.
QLabel* label(const QString& text, QWidget* parent, double scale = 1.0, QFont::Weight weight = QFont::Normal,
              const QColor& color = {})
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(weight);
    l->setFont(f);
    l->setWordWrap(true);
    if (color.isValid()) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, color);
        l->setPalette(pal);
    }
    return l;
}

// The parent must not be null: its device pixel ratio goes into the pixmap, to suit the screen the
// pane is on.
QLabel* iconLabel(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setPixmap(Icons::tinted(symbol, size, color, parent->devicePixelRatioF()));
    return l;
}

} // namespace

PanicReportPane::PanicReportPane(PanicAnalyzerController& controller, QWidget* parent)
    : QScrollArea(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("panicReportPane"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Cards follow the pane's width; long texts wrap instead of scrolling.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The braced list compiles only while the three signals have the same signature; one with
    // other parameters needs its own connect.
    for (auto signal : {&PanicAnalyzerController::reportChanged, &PanicAnalyzerController::examChanged,
                        &PanicAnalyzerController::selectionChanged})
        connect(&m_controller, signal, this, &PanicReportPane::scheduleRebuild);
    // A connected phone alone is enough to show the exam card, so the monitor's changes must reach
    // the pane too.
    connect(m_controller.usb(), &PanicUSBMonitor::changed, this, &PanicReportPane::scheduleRebuild);
    // The first build runs directly, so the pane has its content before the event loop turns.
    rebuild();
}

// Colours are fixed in palettes, pixmaps and style sheets while the cards are built. A switch
// between light and dark therefore needs new cards, not just a repaint.
void PanicReportPane::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        scheduleRebuild();
}

void PanicReportPane::scheduleRebuild()
{
    // Deferred: a chip of the exam card asks for a rebuild from its own
    // click handler, and must not be deleted under it.
    if (m_pending)
        return;
    m_pending = true;
    // With the pane as context object, the call is dropped if the pane is destroyed first. The
    // flag is cleared before rebuild(), so a change signalled during the build queues another one
    // instead of being lost.
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        rebuild();
    });
}

// Builds the new column completely while the old one is still in place, then swaps them. The old
// scroll position is read first, because the swap replaces the content it belongs to.
void PanicReportPane::rebuild()
{
    const int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("panicReportContent"));
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, cardFill().pick(dark(this)));
    content->setPalette(pal);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(18, 18, 18, 18);
    m_column->setSpacing(14);
    // Must be set before any card builder runs: they use m_content as parent, and the previous
    // value still points to the content about to be replaced.
    m_content = content;

    const PanicAnalyzerController& c = m_controller;
    // The card appears for a connected phone that has no exam yet, and stays for an exam whose
    // phone has been unplugged.
    if (c.usb()->connected() || c.exam())
        m_column->addWidget(examCard());
    // Matches count as a report even without an analysis number; hero() then shows a dash in its
    // place.
    const bool report = c.analysisId() != 0 || !c.matches().isEmpty();
    // The empty state also requires that no exam and no hardware marks exist. A connected phone
    // with none of these gets the exam card and the empty state below it; an exam without a report
    // gets the exam card alone.
    if (c.analysisId() == 0 && c.matches().isEmpty() && !c.exam() && c.hardware().isEmpty()) {
        m_column->addWidget(emptyState());
    } else if (report) {
        m_column->addWidget(hero());
        if (!c.excerpt().isEmpty())
            m_column->addWidget(excerptCard());
        // Cards are numbered from 1 in the controller's order; nothing is sorted here.
        int k = 1;
        for (const QJsonObject& finding : c.matches())
            m_column->addWidget(diagnosisCard(k++, finding));
    }
    m_column->addStretch(1);
    content->setMinimumWidth(0);
    // QScrollArea takes ownership of the new content and deletes the previous one, with all its
    // cards and their connections. No pointer to an old card may be used after this.
    setWidget(content);
    // The scroll bar clamps the value to its range, so a report that became shorter ends up at its
    // bottom.
    verticalScrollBar()->setValue(scroll);
}

QWidget* PanicReportPane::emptyState()
{
    auto* box = new QWidget(m_content);
    box->setObjectName(QStringLiteral("reportEmpty"));
    auto* col = new QVBoxLayout(box);
    col->setSpacing(14);
    col->addSpacing(40);
    auto* icon = iconLabel(QStringLiteral("cross.case"), 42, OrbelSurface::accent(), box);
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto* title = label(L10n::t(QStringLiteral("panic.labReport")), box, 1.35, QFont::DemiBold);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto* hint = label(L10n::t(QStringLiteral("panic.labReportHint")), box, 1.0, QFont::Normal, muted(dark(this)));
    hint->setObjectName(QStringLiteral("reportEmptyHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setMaximumWidth(360);
    // Centred by stretches, not by the layout's alignment: an aligned item
    // gets its one-line height and the wrapped lines are cut.
    auto* hintRow = new QHBoxLayout;
    hintRow->addStretch(1);
    // A stretch of 100 against 1 on each side gives the hint nearly the whole row until it reaches
    // its maximum of 360; wider panes put the rest into the margins.
    hintRow->addWidget(hint, 100);
    hintRow->addStretch(1);
    col->addLayout(hintRow);
    return box;
}

// One headline() result feeds the whole card, so the label, the tint, the counts and the gauge
// agree with each other.
QWidget* PanicReportPane::hero()
{
    const PanicAnalyzerController& c = m_controller;
    const bool d = dark(this);
    const PanicReport::Headline h = PanicReport::headline(c.matches(), d);
    // The headline's colour was already picked for the current scheme, so both entries of each
    // pair derive from it.
    auto* card = new Card({OrbelSurface::withOpacity(h.color, 0.10), OrbelSurface::withOpacity(h.color, 0.12)},
                          {OrbelSurface::withOpacity(h.color, 0.25), OrbelSurface::withOpacity(h.color, 0.25)}, 16,
                          m_content);
    card->setObjectName(QStringLiteral("reportHero"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(12);
    auto* top = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    const QColor secondary = muted(d);
    // An analysis number of 0 means there is none, and a dash is shown.
    auto* number = label(L10n::t(QStringLiteral("panic.reportNumber")).arg(c.analysisId() != 0 ? QString::number(c.analysisId()) : QStringLiteral("\u2014")),
                         card, 0.85, QFont::Bold, secondary);
    number->setObjectName(QStringLiteral("heroNumber"));
    auto* severity = label(h.label, card, 2.0, QFont::Bold, h.color);
    severity->setObjectName(QStringLiteral("heroSeverity"));
    // The first placeholder receives all findings, the second the high ones; a translation may
    // reorder them but has to keep their numbers.
    auto* counts = label(L10n::t(QStringLiteral("panic.counts")).arg(h.n).arg(h.h), card, 0.85, QFont::Normal, secondary);
    counts->setObjectName(QStringLiteral("heroCounts"));
    texts->addWidget(number);
    texts->addWidget(severity);
    texts->addWidget(counts);
    top->addLayout(texts, 1);
    // The number in the ring counts findings while the arc follows their weights: one high and one
    // low show a 2 in a full ring.
    top->addWidget(new PanicGauge(h.fraction, h.n, h.color, card), 0, Qt::AlignVCenter);
    col->addLayout(top);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    const auto customer = c.selectedContact();
    const QList<QPair<QString, QString>> items{{c.metaModel(), QStringLiteral("iphone")},
                                               {c.metaChip(), QStringLiteral("cpu")},
                                               {c.metaOS(), QStringLiteral("gear")}};
    // Details that are empty get no chip, so the row holds just what is known of the phone.
    for (const auto& [text, symbol] : items) {
        if (!text.isEmpty())
            chips->addWidget(metaChip(text, symbol, d, card));
    }
    if (customer)
        chips->addWidget(metaChip(customer->name, QStringLiteral("person"), d, card));
    chips->addStretch(1);
    col->addLayout(chips);
    return card;
}

// Shows the controller's excerpt as it is. The label is made by hand because it needs a
// fixed-pitch font of a set size, not a scaled copy of the default one.
QWidget* PanicReportPane::excerptCard()
{
    const bool d = dark(this);
    auto* card = new Card({QColor(0, 0, 0, 13), QColor(0, 0, 0, 89)}, {Qt::transparent, Qt::transparent}, 12, m_content);
    card->setObjectName(QStringLiteral("excerptCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(6);
    col->addWidget(label(L10n::t(QStringLiteral("panic.panicString")), card, 0.75, QFont::Bold, muted(d)));
    auto* text = new QLabel(m_controller.excerpt(), card);
    text->setObjectName(QStringLiteral("excerptText"));
    // Without this QLabel guesses the format, and an excerpt with angle brackets could be rendered
    // as markup instead of being shown literally.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // Lets the user select the excerpt by mouse or keyboard, to copy it.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11.5);
    text->setFont(mono);
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, d ? QColor(52, 199, 89, 230) : QColor::fromRgbF(0.05f, 0.35f, 0.22f));
    text->setPalette(pal);
    col->addWidget(text);
    return card;
}

// The level is read once and gives two colours: one for the scheme, used by icon, texts and
// border, and the deep one for the disc. The category is worked out separately and decides the
// icon and the pill's text, not the colour.
QWidget* PanicReportPane::diagnosisCard(int number, const QJsonObject& finding)
{
    const bool d = dark(this);
    const PanicReport::Level level = PanicReport::level(finding);
    const QColor color = PanicReport::levelColor(level, d);
    // The number's disc keeps the deep tone: white reads on it in both schemes.
    const QColor disc = PanicReport::levelColor(level, false);
    const PanicCategory category = PanicCategories::classify(finding);
    auto* card = new Card(panelFill(), {OrbelSurface::withOpacity(color, 0.28), OrbelSurface::withOpacity(color, 0.28)},
                          14, m_content);
    card->setObjectName(QStringLiteral("diagnosisCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    auto* badge = new QLabel(QString::number(number), card);
    badge->setObjectName(QStringLiteral("diagnosisNumber"));
    badge->setFixedSize(24, 24);
    badge->setAlignment(Qt::AlignCenter);
    // A radius of 12 is half the fixed size of 24, which makes the badge a circle.
    badge->setStyleSheet(QStringLiteral("QLabel{background:%1;color:white;border-radius:12px;font-weight:700;}")
                             .arg(disc.name()));
    left->addWidget(badge, 0, Qt::AlignHCenter);
    left->addWidget(iconLabel(PanicCategories::icon(category), 16, color, card), 0, Qt::AlignHCenter);
    // Takes up the spare height, so number and icon stay at the top beside a long diagnosis.
    left->addStretch(1);
    row->addLayout(left);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    auto* head = new QHBoxLayout;
    auto* cat = label(PanicCategories::title(category), card, 0.75, QFont::Bold, color);
    cat->setObjectName(QStringLiteral("diagnosisCategory"));
    // label() turns wrapping on; it is switched off here and for the level, so that the head stays
    // on one line and the pill keeps its shape.
    cat->setWordWrap(false);
    // HexArgb keeps the alpha in the colour's name. The plain name() would drop it and fill the
    // pill with the full colour, the same as its text.
    cat->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:8px;padding:3px 7px;}")
                           .arg(OrbelSurface::withOpacity(color, 0.14).name(QColor::HexArgb)));
    head->addWidget(cat);
    head->addStretch(1);
    auto* lvl = label(PanicReport::levelLabel(level), card, 0.75, QFont::Bold, color);
    lvl->setObjectName(QStringLiteral("diagnosisLevel"));
    lvl->setWordWrap(false);
    head->addWidget(lvl);
    right->addLayout(head);
    auto* title = label(PanicReport::findingTitle(finding), card, 1.1, QFont::DemiBold);
    title->setObjectName(QStringLiteral("diagnosisTitle"));
    // The title can come straight from the finding's JSON, so it is shown literally; the diagnosis
    // and the fix below are treated alike.
    title->setTextFormat(Qt::PlainText);
    right->addWidget(title);
    // An empty diagnosis or fix adds no widget, so a finding with only a title leaves no gaps in
    // its card.
    const QString diagnosis = JSONValue::textOr(finding, "diagnosis");
    if (!diagnosis.isEmpty()) {
        auto* l = label(diagnosis, card);
        l->setTextFormat(Qt::PlainText);
        l->setObjectName(QStringLiteral("diagnosisText"));
        right->addWidget(l);
    }
    const QString fix = JSONValue::textOr(finding, "fix");
    if (!fix.isEmpty()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(5);
        // Top alignment keeps the icon beside the first line when the fix wraps over several.
        line->addWidget(iconLabel(QStringLiteral("wrench.and.screwdriver"), 12, muted(d), card),
                        0, Qt::AlignTop);
        auto* l = label(fix, card, 0.85, QFont::Normal, muted(d));
        l->setTextFormat(Qt::PlainText);
        l->setObjectName(QStringLiteral("diagnosisFix"));
        line->addWidget(l, 1);
        right->addLayout(line);
    }
    row->addLayout(right, 1);
    return card;
}

// Works with or without an exam: the head, the note and the grid of marks are built either way, so
// parts can be marked by hand while a phone is merely connected.
QWidget* PanicReportPane::examCard()
{
    PanicAnalyzerController& c = m_controller;
    const bool d = dark(this);
    // A reference into the controller, used only during this build; the print handler must not
    // capture it, as the card may outlast the exam it was built from.
    const auto& exam = c.exam();
    auto* card = new Card(panelFill(), {OrbelSurface::withOpacity(OrbelSurface::accent(), 0.3),
                                        OrbelSurface::withOpacity(OrbelSurface::accent(), 0.3)},
                          14, m_content);
    card->setObjectName(QStringLiteral("examCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 14, 14, 14);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->addWidget(iconLabel(QStringLiteral("stethoscope"), 16, OrbelSurface::ink(d), card));
    head->addWidget(label(L10n::t(QStringLiteral("panic.exam")), card, 1.1, QFont::DemiBold));
    head->addStretch(1);
    auto* print = new QPushButton(Icons::icon(QStringLiteral("printer")), L10n::t(QStringLiteral("common.print")), card);
    print->setObjectName(QStringLiteral("printExamButton"));
    print->setFlat(true);
    // Asks the controller for the exam at the moment of the click, which can be none when the card
    // is shown for a connected phone alone.
    connect(print, &QPushButton::clicked, this, [this] { m_controller.printExam(m_controller.exam()); });
    head->addWidget(print);
    col->addLayout(head);

    if (exam) {
        // The verdict takes the marks as well as the exam, so it has to be built again when a mark
        // changes, which the full rebuild takes care of.
        auto* banner = new OrbelUSBVerdictBanner(OrbelUSBVerdict::build(exam, c.hardware()), false, card);
        col->addWidget(banner);
        auto* title = label(exam->title(), card, 1.0, QFont::DemiBold);
        title->setObjectName(QStringLiteral("examTitle"));
        title->setTextFormat(Qt::PlainText);
        col->addWidget(title);
        if (exam->screenshot) {
            QImage image;
            // Bytes that do not decode as an image cost only the picture; the rest of the card is
            // built as usual.
            if (image.loadFromData(*exam->screenshot)) {
                auto* shot = new QLabel(card);
                shot->setObjectName(QStringLiteral("examScreenshot"));
                // The width follows the height: a screenshot of 1170 by 2532 becomes about 55 by
                // 120.
                shot->setPixmap(QPixmap::fromImage(image.scaledToHeight(120, Qt::SmoothTransformation)));
                col->addWidget(shot);
            }
        }
        auto* chips = new QHBoxLayout;
        chips->setSpacing(6);
        // The chips test each value by itself, so an exam with partial data shows the ones it has.
        // Health and cycles are optionals, where a 0 still gets its chip; the two texts are left
        // out when empty.
        if (exam->healthPercent)
            chips->addWidget(metaChip(L10n::t(QStringLiteral("panic.health")).arg(*exam->healthPercent), QStringLiteral("battery.100"), d, card));
        if (exam->cycles)
            chips->addWidget(metaChip(L10n::t(QStringLiteral("panic.cycles")).arg(*exam->cycles), QStringLiteral("clock.arrow.circlepath"), d, card));
        if (!exam->ios.isEmpty())
            chips->addWidget(metaChip(exam->ios, QStringLiteral("gear"), d, card));
        if (!exam->imei.isEmpty())
            chips->addWidget(metaChip(L10n::t(QStringLiteral("panic.imei")).arg(exam->imei), QStringLiteral("barcode"), d, card));
        chips->addStretch(1);
        col->addLayout(chips);
    }
    col->addWidget(label(L10n::t(QStringLiteral("panic.examNote")), card, 0.85, QFont::Normal, muted(d)));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    int i = 0;
    for (const auto& test : HardwareExamCatalog::tests()) {
        // Fills two columns row by row in the catalogue's order: the fifth test, with i at 4,
        // lands in row 2, column 0, counted from zero.
        grid->addWidget(hardwareRow(test.key, HardwareExamCatalog::shownTitle(test), test.symbol), i / 2, i % 2);
        ++i;
    }
    // Equal stretches share spare width evenly between the two columns.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    col->addLayout(grid);
    return card;
}

// One test of the exam: its name, a badge if the exam flagged it, and three chips. The id is the
// key under which the controller keeps the mark and also forms the object names, so it must be the
// same in all these places.
QWidget* PanicReportPane::hardwareRow(const QString& id, const QString& title, const QString& icon)
{
    PanicAnalyzerController& c = m_controller;
    const bool d = dark(this);
    // A part without a stored mark reads as not applicable, so its third chip appears chosen
    // before anyone has touched it.
    const QString current = c.hardware().value(id, QStringLiteral("not_applicable"));
    auto* row = new Card(cardFill(), {Qt::transparent, Qt::transparent}, 10, m_content);
    row->setObjectName(QStringLiteral("hwRow_") + id);
    auto* col = new QVBoxLayout(row);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(4);
    head->addWidget(iconLabel(icon, 12, OrbelSurface::ink(d), row));
    head->addWidget(label(title, row, 0.85, QFont::DemiBold), 1);
    // The badge depends on the exam's flags alone, not on the current mark, so it remains after
    // the user picks another one.
    if (c.exam() && c.exam()->autoFlags.contains(id)) {
        auto* badge = label(L10n::t(QStringLiteral("hw.auto")), row, 0.7, QFont::Black, OrbelSurface::accent());
        badge->setObjectName(QStringLiteral("autoBadge"));
        head->addWidget(badge);
    }
    col->addLayout(head);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(4);
    using InspectionColours::Mark;
    // Each entry holds the translated caption, the value that is stored and compared, and the
    // colours' key. The middle one must stay untranslated and match the default above; a stored
    // mark equal to none of the three leaves every chip unchosen.
    const QList<std::tuple<QString, QString, Mark>> choices{
        {L10n::t(QStringLiteral("panic.markGood")), QStringLiteral("good"), Mark::good},
        {L10n::t(QStringLiteral("panic.markDamaged")), QStringLiteral("damaged"), Mark::damaged},
        {L10n::t(QStringLiteral("panic.markNA")), QStringLiteral("not_applicable"), Mark::notApplicable},
    };
    for (const auto& [text, state, mark] : choices) {
        auto* chip = new QPushButton(text, row);
        chip->setObjectName(QStringLiteral("hwChip_%1_%2").arg(id, state));
        const bool selected = current == state;
        chip->setCheckable(true);
        chip->setChecked(selected);
        // The repair wizard's mark colours: white on the deep fill when
        // chosen, the mark's ink on its faint wash when not.
        styleCapsule(chip,
                     selected ? InspectionColours::fill(mark, d)
                              : OrbelSurface::withOpacity(InspectionColours::tint(mark, d), d ? 0.16 : 0.10),
                     selected ? QColor(Qt::white) : InspectionColours::ink(mark, d), 22, 4, 8);
        // Swaps the capsule's radius, half of its height of 22, for a flatter corner. This relies
        // on the exact text in the style sheet: if the height or the spelling changes, replace()
        // finds nothing and the chips silently stay round.
        chip->setStyleSheet(chip->styleSheet().replace(QStringLiteral("border-radius:11px"), QStringLiteral("border-radius:6px")));
        // Expanding chips share the row's width instead of keeping to the size of their captions.
        chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const QString key = id;
        const QString value = state;
        // The handler holds its own copies of key and value, since the list of choices is gone
        // when the function returns. It restyles nothing itself: the new look comes from the
        // rebuild that the controller's signals schedule.
        connect(chip, &QPushButton::clicked, this, [this, key, value] { m_controller.setMark(key, value); });
        chips->addWidget(chip);
    }
    col->addLayout(chips);
    return row;
}
