/*
 * Shows the state of the connected phone as a strip with a heading, a row of detail cells and a
 * row of part chips. The constructor lays out the fixed frame, and refresh() empties both rows and
 * builds them again from the CounterController. The data comes from two places: the USB exam,
 * which may still be absent while a phone is connected, and the repair desk's own choices of
 * brand, model and serial. The strip does not listen to the controller, so its owner has to call
 * refresh() after a change.
 */
#include "POSUSBStrip.h"

#include "device/OrbelUSBVerdict.h"
#include "pos/CounterController.h"
#include "ui/POSChrome.h"
#include "ui/L10n.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The connected green colours the dot and the outline; the darker one below it is used for text,
// in the grade and the good parts.
const QColor kConnected = QColor::fromRgbF(0.18f, 0.72f, 0.42f);
const QColor kSuccess = QColor::fromRgbF(0.12f, 0.55f, 0.38f);

// Finds a reference by id and gives its name, or an empty string when no entry has that id.
// refresh() leaves empty names out.
QString nameOf(const QList<NamedRef>& list, qint64 id)
{
    for (const NamedRef& ref : list) {
        if (ref.id == id)
            return ref.name;
    }
    return {};
}

// Empties a layout so that refresh() can fill it again. takeAt gives null once nothing is left,
// which ends the loop.
void clear(QHBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A layout item does not own its widget, so the two are released separately. The widget
        // goes through deleteLater and stays alive until control returns to the event loop; a
        // stretch has no widget and is just the item.
        if (QWidget* w = item->widget())
            w->deleteLater();
        // takeAt hands the item over to the caller, so it has to be deleted here.
        delete item;
    }
}

// Builds one detail cell, a small caption above its value. The cell belongs to the given parent,
// and clear() removes it with everything in it.
QWidget* meta(const QString& label, const QString& value, bool mono, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    cell->setObjectName(QStringLiteral("usbMeta"));
    // The accessible name keeps the label as written, while the caption shows it in capitals.
    cell->setAccessibleName(label);
    auto* v = new QVBoxLayout(cell);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* caption = new QLabel(label.toUpper(), cell);
    QFont cf = caption->font();
    cf.setPixelSize(9);
    cf.setBold(true);
    cf.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    caption->setFont(cf);
    caption->setForegroundRole(QPalette::PlaceholderText);
    v->addWidget(caption);
    auto* text = new QLabel(value, cell);
    text->setObjectName(QStringLiteral("value"));
    text->setWordWrap(true);
    QFont vf = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : text->font();
    vf.setPixelSize(12);
    vf.setWeight(QFont::DemiBold);
    text->setFont(vf);
    v->addWidget(text);
    return cell;
}

// Builds the chip for one part. An empty state equals neither word, so an unexamined part stays in
// the grey placeholder colour, as does any state word other than the two tested here.
QLabel* flagChip(const QString& name, const std::optional<QString>& state, const QPalette& palette)
{
    QColor c = palette.color(QPalette::PlaceholderText);
    if (state == QStringLiteral("good"))
        c = kSuccess;
    else if (state == QStringLiteral("damaged"))
        c = QColor::fromRgbF(0.78f, 0.22f, 0.24f);
    // The chip is created without a parent; it gets one when refresh() adds it to the row's
    // layout, so a caller must place it or delete it.
    auto* chip = new QLabel(QStringLiteral("● ") + name + QStringLiteral("  ") + POSUSBStrip::flagWord(state));
    chip->setObjectName(QStringLiteral("usbFlag"));
    QColor fill = c;
    fill.setAlphaF(0.12f);
    chip->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:9px;padding:5px 8px;font-size:11px;font-weight:600;")
                            .arg(POSChrome::css(c), POSChrome::css(fill)));
    return chip;
}

} // namespace

// Creates the parts that stay for the life of the strip. The two rows get just their empty layouts
// here, and refresh() puts the cells and chips in.
POSUSBStrip::POSUSBStrip(CounterController& pos, QWidget* parent)
    : QWidget(parent)
    , m_pos(pos)
{
    setObjectName(QStringLiteral("usbStrip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    m_dot = new QLabel(this);
    m_dot->setFixedSize(8, 8);
    head->addWidget(m_dot);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("usbTitle"));
    QFont tf = m_title->font();
    tf.setPixelSize(13);
    tf.setBold(true);
    m_title->setFont(tf);
    head->addWidget(m_title);
    head->addStretch();
    m_grade = new QLabel(this);
    m_grade->setObjectName(QStringLiteral("usbGrade"));
    QColor soft = kSuccess;
    soft.setAlphaF(0.12f);
    m_grade->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:8px;padding:3px 8px;font-size:10px;font-weight:bold;")
                               .arg(POSChrome::css(kSuccess), POSChrome::css(soft)));
    head->addWidget(m_grade);
    m_hint = new QLabel(L10n::t(QStringLiteral("usb.connect")), this);
    m_hint->setObjectName(QStringLiteral("usbHint"));
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    head->addWidget(m_hint);
    column->addLayout(head);
    m_details = new QWidget(this);
    m_details->setObjectName(QStringLiteral("usbDetails"));
    m_detailsLayout = new QHBoxLayout(m_details);
    m_detailsLayout->setContentsMargins(0, 0, 0, 0);
    m_detailsLayout->setSpacing(12);
    column->addWidget(m_details);
    m_flags = new QWidget(this);
    m_flags->setObjectName(QStringLiteral("usbFlags"));
    m_flagsLayout = new QHBoxLayout(m_flags);
    m_flagsLayout->setContentsMargins(0, 0, 0, 0);
    m_flagsLayout->setSpacing(8);
    column->addWidget(m_flags);
    refresh();
}

// Goes through the name character by character: "Blue #2" becomes "Blue ", with the space kept. A
// caller that wants to know whether a colour is left has to trim the result.
QString POSUSBStrip::colourText(const QString& colorName)
{
    QString out;
    for (const QChar c : colorName) {
        if (c.isLetter() || c.isSpace())
            out.append(c);
    }
    return out;
}

// The optionals are tested for presence, not for value, so 0 cycles is still shown. With one part
// there is no separator, as join puts it between parts.
QString POSUSBStrip::batterySummary(std::optional<int> cycles, std::optional<int> health)
{
    QStringList parts;
    if (cycles)
        parts << L10n::t(QStringLiteral("usb.cycles")).arg(*cycles);
    if (health)
        parts << L10n::t(QStringLiteral("usb.health")).arg(*health);
    return parts.join(QStringLiteral(" · "));
}

// An absent state and an unknown word both end at the dash, so the chip claims nothing about a
// part that was not judged.
QString POSUSBStrip::flagWord(const std::optional<QString>& state)
{
    if (state == QStringLiteral("good"))
        return L10n::t(QStringLiteral("usb.ok"));
    if (state == QStringLiteral("damaged"))
        return L10n::t(QStringLiteral("usb.fault"));
    return QStringLiteral("\u2014");
}

QString POSUSBStrip::title() const
{
    return m_title->text();
}

// Rebuilds the strip from the controller's present state. Nothing is carried over from the
// previous call, so it can be repeated freely.
void POSUSBStrip::refresh()
{
    const bool connected = m_pos.usbConnected();
    const auto& exam = m_pos.usbExam();
    m_dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;")
                             .arg(POSChrome::css(connected ? kConnected : QColor(255, 149, 0))));
    // There are three cases: no phone, a phone with its exam, and a phone whose exam is absent,
    // which gets a general title.
    m_title->setText(!connected ? L10n::t(QStringLiteral("usb.none"))
                            : exam     ? exam->title()
                                       : L10n::t(QStringLiteral("usb.phone")));
    m_grade->setVisible(connected);
    m_hint->setVisible(!connected);
    m_details->setVisible(connected);
    m_flags->setVisible(connected);
    // The rows are emptied even when no phone is connected, so the values of the last one do not
    // stay behind in the hidden widgets.
    clear(m_detailsLayout);
    clear(m_flagsLayout);
    if (connected) {
        // The verdict is built from the optional exam as it is, so the grade and fingerprint are
        // filled as soon as a phone is connected.
        const OrbelUSBVerdict verdict = OrbelUSBVerdict::build(exam, {});
        m_grade->setText(QStringLiteral("Orbel ") + verdict.grade + QStringLiteral(" · ") + QString::number(verdict.score));
        // Brand and model are the ones chosen on the repair desk, not values read from the phone.
        // With both, the cell reads "Brand 1 · Model 2"; with the model alone, "Model 2".
        QStringList brandModel;
        const QString brand = nameOf(m_pos.repairBrands(), m_pos.selectedRepairBrand());
        const QString model = nameOf(m_pos.repairModels(), m_pos.selectedRepairModel());
        if (!brand.isEmpty())
            brandModel << brand;
        if (!model.isEmpty())
            brandModel << model;
        m_detailsLayout->addWidget(meta(L10n::t(QStringLiteral("usb.brandModel")), brandModel.join(QStringLiteral(" · ")), false, m_details), 1);
        // colourText can leave nothing but spaces, for instance from "# 2", so the test is made on
        // the trimmed text and such a name gets no cell.
        const QString colour = exam ? colourText(exam->colorName) : QString();
        if (!colour.trimmed().isEmpty())
            m_detailsLayout->addWidget(meta(L10n::t(QStringLiteral("usb.colour")), colour, false, m_details), 1);
        if (exam && !exam->storageGB.isEmpty())
            m_detailsLayout->addWidget(meta(L10n::t(QStringLiteral("usb.storage")), exam->storageGB, false, m_details), 1);
        // This is the same controller field that the repair desk's serial box edits, so a number
        // typed there appears here too. The fixed-width font keeps its digits aligned.
        if (!m_pos.plateVIN().isEmpty())
            m_detailsLayout->addWidget(meta(QStringLiteral("IMEI"), m_pos.plateVIN(), true, m_details), 1);
        // No exam and an exam without this key give the same empty result, and the chip then shows
        // grey with a dash.
        const auto flag = [&](const char* key) -> std::optional<QString> {
            if (!exam)
                return std::nullopt;
            const auto it = exam->autoFlags.constFind(QString::fromLatin1(key));
            return it == exam->autoFlags.constEnd() ? std::nullopt : std::optional<QString>(*it);
        };
        // The three chips are added for any connected phone, examined or not. The hyphen in the
        // name is the non-breaking one, which keeps the word on one line.
        m_flagsLayout->addWidget(flagChip(QStringLiteral("Wi\u2011Fi"), flag("wifi"), palette()));
        m_flagsLayout->addWidget(flagChip(L10n::t(QStringLiteral("usb.network")), flag("cellular"), palette()));
        m_flagsLayout->addWidget(flagChip(L10n::t(QStringLiteral("usb.battery")), flag("battery"), palette()));
        // With neither cycles nor health the summary is empty and no label is added, which avoids
        // a blank gap in the row.
        const QString battery = exam ? batterySummary(exam->cycles, exam->healthPercent) : QString();
        if (!battery.isEmpty()) {
            auto* summary = new QLabel(battery, m_flags);
            summary->setObjectName(QStringLiteral("usbBattery"));
            summary->setForegroundRole(QPalette::PlaceholderText);
            m_flagsLayout->addWidget(summary);
        }
        auto* fingerprint = new QLabel(verdict.fingerprint, m_flags);
        fingerprint->setObjectName(QStringLiteral("usbFingerprint"));
        QFont ff = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        ff.setPixelSize(10);
        fingerprint->setFont(ff);
        fingerprint->setForegroundRole(QPalette::PlaceholderText);
        m_flagsLayout->addWidget(fingerprint);
        // The stretch keeps the chips to the left. It is an item of the layout, so clear() removes
        // it and it has to be added on each rebuild.
        m_flagsLayout->addStretch();
    }
    // The outline is painted from the connection state rather than held by a widget, so a change
    // of state needs a repaint.
    update();
}

// Draws the tile with its path half a pixel inside the widget, so that the one pixel outline is
// not cut at the edge.
void POSUSBStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = POSChrome::isDark();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(shape, POSChrome::tileFill(dark));
    QColor edge = kConnected;
    edge.setAlphaF(0.35f);
    // The connection state is read at paint time: a translucent green outline with a phone, the
    // ordinary panel border without.
    p.setPen(QPen(m_pos.usbConnected() ? edge : POSChrome::panelBorder(dark), 1));
    p.drawPath(shape);
}
