/*
 * Draws the wizard's USB exam as three cards: the phone's identity and readings, the function
 * checks, and the panic findings. The build functions create the fixed widgets once, and refresh()
 * then copies the controller's state into them each time the controller signals a change. Edits
 * travel the other way, through the controller's setters, so what a widget shows next comes from
 * the controller again. Parts whose number of widgets varies are torn down and rebuilt, and each
 * keeps a record of what it last showed so that an unchanged part is left alone. The build
 * functions must run before the first refresh().
 */
#include "repair/RepairExamStep.h"
#include "ui/L10n.h"

#include "core/JSONValue.h"
#include "device/HardwareExamCatalog.h"
#include "device/OrbelUSBVerdict.h"
#include "device/OrbelUSBVerdictBanner.h"
#include "device/PanicUSBMonitor.h"
#include "repair/OrbelRepairSelect.h"
#include "repair/RepairEditorController.h"
#include "repair/RepairCapsule.h"
#include "repair/RepairWizardLook.h"
#include "repair/RepairPayButton.h"
#include "repair/RepairWizardExam.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Components run from 0 to 1, not 0 to 255; the casts match the float parameters of fromRgbF.
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// A rounded rectangle in the tile colour.
class TileFrame : public QFrame
{
public:
    TileFrame(int radius, QWidget* parent)
        : QFrame(parent)
        , m_radius(radius)
    {
    }

protected:
    // Paints without calling QFrame, so no frame style is drawn. The colour is looked up at each
    // paint rather than stored, so a switch between light and dark needs just a repaint.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        p.fillPath(shape, RepairExamStep::tileColor(OrbelSurface::isDark(this)));
    }

private:
    int m_radius;
};

// A secondary label gets a palette role instead of a fixed colour, so its text follows palette
// changes by itself.
QLabel* textLabel(const QString& text, int pixelSize, bool bold, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    if (bold)
        f.setWeight(QFont::DemiBold);
    label->setFont(f);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A caption with its symbol.
QWidget* symbolCaption(const QString& text, const QString& icon, int pixelSize, bool secondary, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    QLabel* label = textLabel(text, pixelSize, true, secondary, row);
    auto* glyph = new QLabel(row);
    // The glyph is a pixmap with its colour baked in, read back from the label's role so that
    // symbol and text match. It is 2 larger than the text, so a 13 pixel caption gets a 15 pixel
    // symbol, rendered for the row's pixel ratio.
    glyph->setPixmap(Icons::tinted(icon, pixelSize + 2, label->palette().color(label->foregroundRole()), row->devicePixelRatioF()));
    layout->addWidget(glyph);
    layout->addWidget(label, 1);
    return row;
}

// "stored outcome" -> "choice value" of the check chips.
QString choiceOf(const QString& outcome)
{
    // An outcome other than "good" or "damaged", including the empty text of a check without a
    // mark, falls through to "not_applicable". An unmarked check therefore looks the same as one
    // marked not applicable.
    if (outcome == QLatin1String("good"))
        return QStringLiteral("yes");
    if (outcome == QLatin1String("damaged"))
        return QStringLiteral("no");
    return QStringLiteral("not_applicable");
}

// The inverse of choiceOf for the three chips: "no" is stored as "damaged", which choiceOf turns
// back into "no". The two must be changed together, or a click would select a different chip after
// the next refresh.
QString outcomeOf(const QString& choice)
{
    if (choice == QLatin1String("yes"))
        return QStringLiteral("good");
    if (choice == QLatin1String("no"))
        return QStringLiteral("damaged");
    return QStringLiteral("not_applicable");
}

// Empties a layout. Its widgets leave the page at once (a chip may be the
// sender of the click that rebuilt it, so the deletion itself waits).
void clearLayout(QLayout* layout)
{
    // takeAt(0) shortens the layout on each pass, so the loop ends when it returns null. The
    // caller owns the item taken out, and deleting it doesn't delete its widget, which is why the
    // two are disposed of separately.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

void setLineText(QLineEdit* edit, const QString& text)
{
    // setText moves the cursor to the end, so writing back the same text after each keystroke
    // would disturb someone typing in the middle of the field.
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

// Static so that TileFrame can ask for it while painting; the tiles of all three cards share this
// pair of shades.
QColor RepairExamStep::tileColor(bool dark)
{
    return dark ? rgb(0.085, 0.11, 0.155) : rgb(0.965, 0.975, 0.985);
}

QColor RepairExamStep::usbDotColor(bool connected, bool dark)
{
    // Green or orange, deepened on the light card so the dot stands out.
    if (connected)
        return dark ? rgb(0.20, 0.70, 0.35) : rgb(0.16, 0.58, 0.30);
    return dark ? rgb(0.95, 0.55, 0.10) : rgb(0.80, 0.40, 0.0);
}

// darker(115) divides the colour's HSV value by 1.15, so a value of 230 drops to about 200.
QColor RepairExamStep::actionColor()
{
    // The accent a shade deeper, so white text on it stays readable.
    return OrbelSurface::accent().darker(115);
}

// Neither the editor nor the work object is owned here. The connections use this step as context,
// so they end with it.
RepairExamStep::RepairExamStep(RepairEditorController& editor, RepairWizardExam& work, QWidget* parent)
    : QWidget(parent)
    , m_editor(&editor)
    , m_work(&work)
{
    setObjectName(QStringLiteral("repairExamStep"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(buildIdentity());
    column->addWidget(buildFunctions());
    column->addWidget(buildPanic());
    column->addStretch(1);
    connect(&editor, &RepairEditorController::changed, this, &RepairExamStep::refresh);
    connect(&editor, &RepairEditorController::optionsChanged, this, &RepairExamStep::refresh);
    // Has to come last: refresh() writes through the widget pointers that the three build
    // functions set, and it fills the parts they leave empty.
    refresh();
}

QWidget* RepairExamStep::buildIdentity()
{
    auto* content = new QVBoxLayout;
    content->setSpacing(12);

    auto* status = new QHBoxLayout;
    status->setSpacing(10);
    // Made without a parent, like other widgets here; Qt gives them one when the layout holding
    // them is installed on a widget.
    m_dot = new QLabel;
    m_dot->setObjectName(QStringLiteral("usbDot"));
    // The 9-point dot with a clear pixel around it.
    m_dot->setFixedSize(11, 11);
    m_dot->setAlignment(Qt::AlignCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_deviceLine = textLabel(QString(), 13, true, false, nullptr);
    m_deviceLine->setObjectName(QStringLiteral("usbDeviceLine"));
    m_hintLine = textLabel(QString(), 11, false, true, nullptr);
    m_hintLine->setObjectName(QStringLiteral("usbHintLine"));
    lines->addWidget(m_deviceLine);
    lines->addWidget(m_hintLine);
    QPointer<RepairEditorController> editor = m_editor;
    // The callback holds a guarded pointer, not this step, so a click after the controller is gone
    // does nothing.
    m_reread = repairPayButton(L10n::t(QStringLiteral("rw.exam.reread")), QStringLiteral("stethoscope"), actionColor(), true,
                               [editor] {
                                   if (editor)
                                       editor->runWizardExam();
                               },
                               nullptr);
    m_reread->setObjectName(QStringLiteral("rereadButton"));
    status->addWidget(m_dot, 0, Qt::AlignVCenter);
    status->addLayout(lines, 1);
    status->addWidget(m_reread, 0, Qt::AlignVCenter);
    content->addLayout(status);

    m_serial = new QLineEdit;
    m_serial->setObjectName(QStringLiteral("examSerialField"));
    m_serial->setPlaceholderText(L10n::t(QStringLiteral("rw.exam.serialHint")));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(18);
    m_serial->setFont(mono);
    // textEdited fires for typing but not for setText, so the serial that refresh() writes doesn't
    // come back as an edit. That is why this handler, unlike those of the selects, needs no
    // m_refreshing check.
    connect(m_serial, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_editor)
            m_editor->setSerial(text);
    });
    content->addWidget(RepairWizardLook::labelledField(L10n::t(QStringLiteral("rw.serial")), m_serial, this));

    QGridLayout* selects = RepairWizardLook::fieldGrid(3);
    m_brand = new OrbelRepairSelect(L10n::t(QStringLiteral("rw.noBrand")), 0, {}, QStringLiteral("tag"));
    m_brand->setObjectName(QStringLiteral("examBrandSelect"));
    // The m_refreshing check keeps a selection set by refresh() from being handed back to the
    // controller as if the user had chosen it. The other two selects follow the same rule.
    connect(m_brand, &OrbelRepairSelect::selectionChanged, this, [this](qint64 id) {
        if (m_editor && !m_refreshing)
            m_editor->setBrand(id);
    });
    m_device = new OrbelRepairSelect(L10n::t(QStringLiteral("common.choose")), 0, {}, QStringLiteral("desktopcomputer"));
    m_device->setObjectName(QStringLiteral("examDeviceSelect"));
    connect(m_device, &OrbelRepairSelect::selectionChanged, this, [this](qint64 id) {
        if (m_editor && !m_refreshing)
            m_editor->setDevice(id);
    });
    // Choosing a model also seeds its checklist (the controller's setModel).
    m_model = new OrbelRepairSelect(L10n::t(QStringLiteral("common.choose")), 0, {}, QStringLiteral("square.stack.3d.up"));
    m_model->setObjectName(QStringLiteral("examModelSelect"));
    connect(m_model, &OrbelRepairSelect::selectionChanged, this, [this](qint64 id) {
        if (m_editor && !m_refreshing)
            m_editor->setModel(id);
    });
    selects->addWidget(RepairWizardLook::labelledField(L10n::t(QStringLiteral("rw.brand")), m_brand, this), 0, 0);
    selects->addWidget(RepairWizardLook::labelledField(L10n::t(QStringLiteral("rw.deviceType")), m_device, this), 0, 1);
    selects->addWidget(RepairWizardLook::labelledField(L10n::t(QStringLiteral("rw.model")), m_model, this), 0, 2);
    content->addLayout(selects);

    m_summary = new QWidget;
    m_summary->setObjectName(QStringLiteral("examSummary"));
    auto* summary = new QVBoxLayout(m_summary);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(10);
    // Starts with the verdict for no exam; refresh() keeps the whole summary hidden until there is
    // one.
    m_verdict = new OrbelUSBVerdictBanner(OrbelUSBVerdict::build(std::nullopt), false, m_summary);
    m_verdict->setObjectName(QStringLiteral("examVerdict"));
    m_examTitle = textLabel(QString(), 11, false, true, m_summary);
    m_examTitle->setObjectName(QStringLiteral("examTitleLine"));
    m_readings = RepairWizardLook::fieldGrid(3);
    m_readings->setHorizontalSpacing(8);
    m_readings->setVerticalSpacing(8);
    summary->addWidget(m_verdict);
    summary->addWidget(m_examTitle);
    summary->addLayout(m_readings);
    content->addWidget(m_summary);

    return RepairWizardLook::sectionCard(L10n::t(QStringLiteral("rw.exam.identCard")), QStringLiteral("cable.zuradudir"), content,
                                         this, "examIdentityCard");
}

// Makes one tile per catalogue test and files its widgets under the test's key, where
// refreshChecks() looks them up. The texts and symbols are fixed here, while the badge's
// visibility and the chips depend on state and are left to refreshChecks().
QWidget* RepairExamStep::buildFunctions()
{
    auto* content = new QVBoxLayout;
    content->setSpacing(10);
    QLabel* note = textLabel(L10n::t(QStringLiteral("rw.exam.note")),
                             11, false, true, nullptr);
    note->setWordWrap(true);
    content->addWidget(note);
    QGridLayout* tiles = RepairWizardLook::fieldGrid(2);
    tiles->setHorizontalSpacing(10);
    tiles->setVerticalSpacing(10);
    int index = 0;
    for (const HardwareExamCatalog::Test& test : HardwareExamCatalog::tests()) {
        Tile tile;
        auto* frame = new TileFrame(12, this);
        frame->setObjectName(QStringLiteral("examCheck_") + test.key);
        auto* column = new QVBoxLayout(frame);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        head->addWidget(symbolCaption(HardwareExamCatalog::shownTitle(test), test.symbol, 13, false, frame), 1);
        tile.autoBadge = new QLabel(L10n::t(QStringLiteral("hw.auto")), frame);
        tile.autoBadge->setObjectName(QStringLiteral("autoBadge"));
        QFont f = tile.autoBadge->font();
        f.setPixelSize(8);
        f.setWeight(QFont::Black);
        tile.autoBadge->setFont(f);
        head->addWidget(tile.autoBadge);
        column->addLayout(head);
        // Stays empty for now. The tile's record of what it shows is empty too, which matches no
        // real state, so the first refreshChecks() fills in the chips.
        tile.choices = new QHBoxLayout;
        tile.choices->setSpacing(6);
        column->addLayout(tile.choices);
        tile.tile = frame;
        // Two tiles to a row: index 3 lands in row 1, column 1.
        tiles->addWidget(frame, index / 2, index % 2);
        m_tiles.insert(test.key, tile);
        ++index;
    }
    content->addLayout(tiles);
    return RepairWizardLook::sectionCard(L10n::t(QStringLiteral("rw.exam.functions")), QStringLiteral("checklist"), content, this,
                                         "examFunctionsCard");
}

// The status line and the findings list are created empty. The findings layout sits last in the
// card, so results appear below the button.
QWidget* RepairExamStep::buildPanic()
{
    auto* content = new QVBoxLayout;
    content->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(textLabel(L10n::t(QStringLiteral("rw.exam.readPanicTitle")), 13, true, false, nullptr));
    m_panicStatus = textLabel(QString(), 11, false, true, nullptr);
    m_panicStatus->setObjectName(QStringLiteral("panicStatusLine"));
    m_panicStatus->setWordWrap(true);
    texts->addWidget(m_panicStatus);
    row->addLayout(texts, 1);
    // The panic pull goes straight to the exam object, while the reread button goes through the
    // controller. It is guarded in the same way, since that object may be gone at the time of a
    // click.
    QPointer<RepairWizardExam> work = m_work;
    m_panicButton = repairPayButton(L10n::t(QStringLiteral("rw.exam.readPanic")), QStringLiteral("waveform.path.ecg"), rgb(0.7, 0.28, 0.22), false,
                                    [work] {
                                        if (work)
                                            work->pullWizardPanic();
                                    },
                                    nullptr);
    m_panicButton->setObjectName(QStringLiteral("panicButton"));
    row->addWidget(m_panicButton, 0, Qt::AlignVCenter);
    content->addLayout(row);
    m_findings = new QVBoxLayout;
    m_findings->setSpacing(8);
    content->addLayout(m_findings);
    return RepairWizardLook::sectionCard(L10n::t(QStringLiteral("rw.exam.panicCard")), QStringLiteral("exclamationmark.triangle"), content,
                                         this, "examPanicCard");
}

// Readings, chips and findings carry colours worked out when they were built. Dropping their
// records makes refresh() rebuild them even when the data and the dark flag are unchanged, as with
// a new palette that is still light.
void RepairExamStep::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_readingsShown.clear();
        for (Tile& tile : m_tiles)
            tile.shown.clear();
        m_findingsShown.clear();
        refresh();
    }
}

void RepairExamStep::refresh()
{
    // The flag stops a signal raised during a refresh from starting another one halfway through.
    // It is cleared on the last line, so an early return added in between would block all later
    // refreshes and the edits from the selects.
    if (!m_editor || m_refreshing)
        return;
    m_refreshing = true;
    const RepairEditorController& c = *m_editor;
    const PanicUSBMonitor& usb = c.usb();
    const bool dark = OrbelSurface::isDark(this);

    // The pixmap is sized in device pixels and then told its ratio, so the painter can work in
    // 9-point coordinates. At a ratio of 2 it holds 18 by 18 pixels.
    QPixmap dot(9 * devicePixelRatioF(), 9 * devicePixelRatioF());
    dot.setDevicePixelRatio(devicePixelRatioF());
    // A new pixmap has undefined contents, so without this the corners around the circle could
    // show garbage.
    dot.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be copied while it is still being painted on.
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(usbDotColor(usb.connected(), dark));
        p.drawEllipse(QRectF(0, 0, 9, 9));
    }
    m_dot->setPixmap(dot);
    // Keeps the state readable as a property, since the label itself holds just coloured pixels.
    m_dot->setProperty("connected", usb.connected());
    m_deviceLine->setText(usb.connected() ? usb.deviceName().value_or(QStringLiteral("iPhone")) : L10n::t(QStringLiteral("rw.exam.noPhone")));
    // The order sets the priority. A running exam wins even if the phone has been unplugged, then
    // comes the model label, then the ready text for a phone without a label, and last the request
    // to connect.
    if (c.examBusy())
        m_hintLine->setText(L10n::t(QStringLiteral("rw.exam.reading")));
    else if (usb.connected() && !usb.modelLabel().isEmpty())
        m_hintLine->setText(usb.modelLabel());
    else if (usb.connected())
        m_hintLine->setText(L10n::t(QStringLiteral("rw.exam.ready")));
    else
        m_hintLine->setText(L10n::t(QStringLiteral("rw.exam.connect")));
    m_reread->setText(c.examBusy() ? L10n::t(QStringLiteral("rw.exam.busy")) : L10n::t(QStringLiteral("rw.exam.reread")));
    m_reread->setEnabled(!c.examBusy());

    setLineText(m_serial, c.serial());
    // Each select receives its list before its id, so a new id is not set while the previous list
    // is still in place. This matters most for the models, whose list goes with the brand.
    m_brand->setOptions(c.brands());
    m_brand->setSelection(c.brand());
    m_device->setOptions(c.devices());
    m_device->setSelection(c.device());
    m_model->setOptions(c.modelsForBrand());
    m_model->setSelection(c.model());

    // Without an exam the summary is hidden and its old verdict and title stay as they were, since
    // nobody sees them.
    m_summary->setVisible(c.exam().has_value());
    if (c.exam()) {
        // The verdict is built from the exam together with the current marks, so it takes in the
        // same marks that the tiles show, not just what the phone reported.
        QHash<QString, QString> marks;
        for (auto it = c.examHardware().cbegin(); it != c.examHardware().cend(); ++it)
            marks.insert(it.key(), it.value());
        m_verdict->setVerdict(OrbelUSBVerdict::build(c.exam(), marks));
        QString title = c.exam()->title();
        if (!c.exam()->imei.isEmpty())
            title += QStringLiteral(" · IMEI ") + c.exam()->imei;
        m_examTitle->setText(title);
    }
    refreshReadings();
    refreshChecks();

    m_panicStatus->setText(c.panicStatus().isEmpty() ? L10n::t(QStringLiteral("rw.exam.panicHint"))
                                                     : c.panicStatus());
    m_panicButton->setText(c.panicBusy() ? L10n::t(QStringLiteral("rw.exam.busy")) : L10n::t(QStringLiteral("rw.exam.readPanic")));
    // Pulling needs a connected phone as well as no pull in progress. A pull and an exam have
    // separate busy flags, so a running exam doesn't disable this button.
    m_panicButton->setEnabled(!c.panicBusy() && usb.connected());
    refreshFindings();
    m_refreshing = false;
}

// Collects the cells first and compares them with what is on screen, so that widgets are created
// just when a label, a value or the dark state has changed.
void RepairExamStep::refreshReadings()
{
    const std::optional<PanicIPhoneBridge::Exam>& exam = m_editor->exam();
    QList<std::tuple<QString, QString, QString>> cells;
    if (exam) {
        // Battery health and cycles get a cell even when the phone gave no number; the empty text
        // becomes a dash below. A reported 0 counts as a number and shows as "0%".
        cells.append({L10n::t(QStringLiteral("rw.exam.battery")), QStringLiteral("battery.100"),
                      exam->healthPercent ? QString::number(*exam->healthPercent) + QLatin1Char('%') : QString()});
        cells.append({L10n::t(QStringLiteral("rw.exam.cycles")), QStringLiteral("clock.arrow.circlepath"),
                      exam->cycles ? L10n::t(QStringLiteral("rw.exam.cyclesValue")).arg(*exam->cycles) : QString()});
        // The charge stands in when health is missing. With no health and a charge of 64, the
        // battery cell shows a dash and this one "64%"; with a health of 87, this cell is left
        // out.
        if (!exam->healthPercent && exam->batteryPercent)
            cells.append({L10n::t(QStringLiteral("rw.exam.charge")), QStringLiteral("bolt.fill"), QString::number(*exam->batteryPercent) + QLatin1Char('%')});
        if (!exam->batteryNote.isEmpty())
            cells.append({L10n::t(QStringLiteral("rw.exam.noteCell")), QStringLiteral("info.circle"), exam->batteryNote});
        if (!exam->ios.isEmpty())
            cells.append({QStringLiteral("iOS"), QStringLiteral("gear"), exam->ios});
        // At most 12 of the extra values are shown, which keeps a long report from filling the
        // page.
        for (int i = 0; i < exam->values.size() && i < 12; ++i)
            cells.append({exam->values[i].first, QStringLiteral("info.circle"), exam->values[i].second});
    }
    // Icons are left out of the key, so a change of icon alone would not redraw the cells.
    QStringList key;
    for (const auto& [label, icon, value] : cells)
        key << label << value;
    // The unit separator keeps neighbouring texts apart: "AB" and "C" would otherwise give the
    // same key as "A" and "BC". With no exam the key is still "/d" or "/l", which differs from the
    // last exam's key, so old cells are removed.
    const QString shown = key.join(QChar(0x1F)) + (OrbelSurface::isDark(this) ? QStringLiteral("/d") : QStringLiteral("/l"));
    if (shown == m_readingsShown)
        return;
    m_readingsShown = shown;
    clearLayout(m_readings);
    int index = 0;
    for (const auto& [label, icon, value] : cells) {
        auto* cell = new TileFrame(8, m_summary);
        cell->setObjectName(QStringLiteral("examReading"));
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(3);
        column->addWidget(symbolCaption(label, icon, 10, true, cell));
        QLabel* text = textLabel(value.isEmpty() ? QStringLiteral("—") : value, 11, true, false, cell);
        text->setWordWrap(true);
        // Room for two lines plus 2 pixels: a line spacing of 14 gives 30. Longer wrapped text is
        // cut off, so one value can't stretch its row.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
        column->addWidget(text);
        m_readings->addWidget(cell, index / 3, index % 3);
        ++index;
    }
}

// Works without an exam too: marks come from the controller, and just the badge depends on the
// exam. Each tile is compared separately, so changing one mark rebuilds the chips of that tile
// alone.
void RepairExamStep::refreshChecks()
{
    const bool dark = OrbelSurface::isDark(this);
    const std::optional<PanicIPhoneBridge::Exam>& exam = m_editor->exam();
    for (const HardwareExamCatalog::Test& test : HardwareExamCatalog::tests()) {
        // Relies on buildFunctions() having made a tile for each catalogue key. For an unknown
        // key, operator[] would insert an empty tile, and the next line would use its badge
        // pointer.
        Tile& tile = m_tiles[test.key];
        // Set on each pass, before the comparison below, because the badge can change while the
        // mark stays the same.
        tile.autoBadge->setVisible(exam && exam->autoFlags.contains(test.key));
        // The accent as small text: deepened on light tiles, lifted on dark ones.
        QPalette pal = tile.autoBadge->palette();
        pal.setColor(QPalette::WindowText, RepairCapsule::accentText(dark));
        tile.autoBadge->setPalette(pal);
        const QString current = choiceOf(m_editor->examHardware().value(test.key));
        // For example "yes/d" for a good check in the dark. The chips receive the dark flag when
        // they are made, so it has to be part of the record.
        const QString shown = current + (dark ? QStringLiteral("/d") : QStringLiteral("/l"));
        if (shown == tile.shown)
            continue;
        tile.shown = shown;
        clearLayout(tile.choices);
        const std::tuple<const char*, const char*, const char*> choices[] = {
            {"checkmark", "rw.good", "yes"}, {"exclamationmark", "rw.damaged", "no"}, {"minus", "rw.na", "not_applicable"}};
        for (const auto& [icon, title, value] : choices) {
            const QString code = QString::fromLatin1(value);
            QAbstractButton* chip = RepairWizardLook::inspectionChoice(QString::fromLatin1(icon), L10n::t(QString::fromLatin1(title)), code,
                                                                     code == current, dark, tile.tile);
            chip->setObjectName(QStringLiteral("choice_") + code);
            // Copied for the callback, because the click comes long after this loop has ended.
            const QString key = test.key;
            QPointer<RepairEditorController> editor = m_editor;
            // The click stores the outcome and leaves the chips alone. The selection moves when
            // the controller's change signal leads back here and the tile is rebuilt, which
            // removes the clicked chip while its signal may still be running.
            connect(chip, &QAbstractButton::clicked, this, [editor, key, code] {
                if (editor)
                    editor->setExamMark(key, outcomeOf(code));
            });
            tile.choices->addWidget(chip, 1);
        }
    }
}

// Shows the first three matches in the order the controller holds them; with fewer, mid() returns
// what there is.
void RepairExamStep::refreshFindings()
{
    const QList<QJsonObject> matches = m_editor->panicMatches().mid(0, 3);
    const bool dark = OrbelSurface::isDark(this);
    // The comparison covers the shortened list, so a change from the fourth match on causes no
    // rebuild. An empty list at the start needs none either, since the layout is still empty.
    if (matches == m_findingsShown && dark == m_findingsDark)
        return;
    m_findingsShown = matches;
    m_findingsDark = dark;
    clearLayout(m_findings);
    for (int i = 0; i < matches.size(); ++i) {
        // The field names are given in order of preference, with a general title when neither
        // yields a text. The detail below has no such fallback and stays empty.
        const QString title = JSONValue::firstText(matches[i], {"pattern_value", "pattern"}).value_or(L10n::t(QStringLiteral("rw.exam.finding")));
        const QString detail = JSONValue::firstText(matches[i], {"diagnosis", "description"}).value_or(QString());
        auto* tile = new TileFrame(10, this);
        tile->setObjectName(QStringLiteral("panicFinding"));
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(3);
        // Numbered from 1, so the first match reads "1. " and then its title.
        column->addWidget(textLabel(QString::number(i + 1) + QStringLiteral(". ") + title, 13, true, false, tile));
        QLabel* text = textLabel(detail, 11, false, true, tile);
        text->setWordWrap(true);
        column->addWidget(text);
        m_findings->addWidget(tile);
    }
}
