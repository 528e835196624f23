/*
 * Builds the collapsible repair form of the counter and keeps it in step with the
 * CounterController. User input goes straight from each widget's signal into a controller setter,
 * and refresh() reads everything back into the widgets. Nothing here listens to the controller's
 * signals, so whoever owns the panel has to call refresh() after a change. Because refresh() can
 * run as the result of a keystroke in one of these very fields, it compares before writing or
 * blocks signals, so that it neither moves the cursor nor feeds a value back.
 */
#include "POSRepairDesk.h"

#include "pos/AtTagField.h"
#include "pos/FlexibleRepairChips.h"
#include "pos/CounterController.h"
#include "ui/POSChrome.h"
#include "ui/Icons.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelSelect.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Puts a row with id 0 and the placeholder as its title in front of the list, so the user can go
// back to no choice. Three references give four choices, and picking the first one sends 0 to the
// controller.
OrbelSelectChoices choicesOf(const QString& placeholder, const QList<NamedRef>& list)
{
    OrbelSelectChoices choices;
    choices.append(OrbelSelectChoice{QVariant::fromValue<qint64>(0), placeholder, {}});
    for (const NamedRef& ref : list)
        choices.append(OrbelSelectChoice{QVariant::fromValue<qint64>(ref.id), ref.name, {}});
    return choices;
}

// Brings one select in line with the controller's list and selection. Visibility is judged on the
// raw list, since the built choices hold at least the placeholder row and are therefore not empty
// even when there is nothing to pick.
void syncSelect(OrbelSelect* select, const QString& placeholder, const QList<NamedRef>& list, qint64 selected)
{
    select->setVisible(!list.isEmpty());
    select->setPlaceholder(placeholder);
    const OrbelSelectChoices choices = choicesOf(placeholder, list);
    // The sizes are compared first so that the loop below can index both lists without running
    // past the shorter one; it stops at the first row whose id or title differs. Equal lists skip
    // setChoices, and the select keeps the choices it has.
    bool same = choices.size() == select->choices().size();
    for (int i = 0; same && i < choices.size(); ++i)
        same = choices[i].value == select->choices()[i].value && choices[i].title == select->choices()[i].title;
    if (!same)
        select->setChoices(choices);
    // The selection is set even when the choices did not change, since the controller can pick
    // another id from the same list. It is wrapped as qint64, the type the choice values were
    // stored with; 0 stands for the placeholder row.
    select->setSelection(QVariant::fromValue<qint64>(selected));
}

} // namespace

// The panel is a column of two parts, a header button and a body that it shows or hides. The
// widgets start out empty or with placeholder values, and the refresh() at the end fills them from
// the controller.
POSRepairDesk::POSRepairDesk(CounterController& pos, QWidget* parent)
    : QWidget(parent)
    , m_pos(pos)
{
    setObjectName(QStringLiteral("repairDesk"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(0);

    m_header = new QPushButton(this);
    m_header->setObjectName(QStringLiteral("repairDeskHeader"));
    m_header->setFlat(true);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setMinimumHeight(46);
    auto* h = new QHBoxLayout(m_header);
    h->setContentsMargins(10, 8, 10, 8);
    h->setSpacing(8);
    auto* wrench = new QLabel(m_header);
    wrench->setFixedSize(28, 28);
    wrench->setAlignment(Qt::AlignCenter);
    wrench->setPixmap(Icons::tinted(QStringLiteral("wrench.and.screwdriver.fill"), 14, POSChrome::foreground(POSChrome::indigo()), 2.0));
    QColor soft = POSChrome::indigo();
    soft.setAlphaF(0.12f);
    // A radius of 14 is half of the fixed 28 pixel side, which turns the square label into a
    // circle.
    wrench->setStyleSheet(QStringLiteral("background:%1;border-radius:14px;").arg(POSChrome::css(soft)));
    h->addWidget(wrench);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("Datos de reparación"), m_header);
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    titles->addWidget(title);
    m_subtitle = new QLabel(m_header);
    m_subtitle->setObjectName(QStringLiteral("repairDeskSubtitle"));
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(m_subtitle);
    h->addLayout(titles);
    h->addStretch();
    m_action = new QLabel(m_header);
    m_action->setObjectName(QStringLiteral("repairDeskAction"));
    m_action->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(POSChrome::css(POSChrome::foreground(POSChrome::indigo()))));
    h->addWidget(m_action);
    m_chevron = new QLabel(m_header);
    h->addWidget(m_chevron);
    // The labels lie on top of the button, so they are made transparent to the mouse and the whole
    // header acts as one click target. findChildren sees just the children that exist now: a label
    // added to the header has to be created before this loop.
    for (QWidget* child : m_header->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A click changes the controller's flag and nothing else; the body, the texts and the chevron
    // follow when refresh() reads that flag.
    connect(m_header, &QPushButton::clicked, this, [this] { m_pos.setRepairDeskOpen(!m_pos.repairDeskOpen()); });
    column->addWidget(m_header);

    m_body = new QFrame(this);
    m_body->setObjectName(QStringLiteral("repairDeskBody"));
    const bool dark = POSChrome::isDark();
    QColor edge = POSChrome::panelBorder(dark);
    // The rule names the body by its object name. Without that selector the border and background
    // would also apply to the widgets inside it.
    m_body->setStyleSheet(QStringLiteral("#repairDeskBody{background:%1;border:1px solid %2;border-radius:12px;}")
                              .arg(POSChrome::css(POSChrome::sectionFill(dark)), POSChrome::css(edge)));
    auto* b = new QVBoxLayout(m_body);
    b->setContentsMargins(12, 12, 12, 12);
    b->setSpacing(10);
    auto* row1 = new QHBoxLayout;
    row1->setSpacing(8);
    m_status = new OrbelSelect(QStringLiteral("Estado"), {}, QStringLiteral("flag"), true, m_body);
    m_status->setObjectName(QStringLiteral("repairStatus"));
    // The value carried by a choice is the id of its reference, or 0 for the placeholder row.
    connect(m_status, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& v) { m_pos.setSelectedRepairStatus(v.toLongLong()); });
    row1->addWidget(m_status);
    m_serial = new QLineEdit(m_body);
    m_serial->setObjectName(QStringLiteral("repairSerial"));
    // textEdited fires for typing but not for setText, so the write in refresh() does not come
    // back here as user input.
    connect(m_serial, &QLineEdit::textEdited, this, [this](const QString& t) { m_pos.setPlateVIN(t); });
    row1->addWidget(m_serial, 1);
    m_usbMark = new QLabel(m_body);
    m_usbMark->setObjectName(QStringLiteral("repairUsbMark"));
    m_usbMark->setPixmap(Icons::tinted(QStringLiteral("cable.zuradudir"), 12, QColor(40, 160, 80), 2.0));
    m_usbMark->setToolTip(QStringLiteral("IMEI leído por USB"));
    row1->addWidget(m_usbMark);
    m_warranty = new OrbelSelect(QStringLiteral("Garantía"), {}, QStringLiteral("checkmark.shield"), true, m_body);
    m_warranty->setObjectName(QStringLiteral("repairWarranty"));
    connect(m_warranty, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& v) { m_pos.setSelectedRepairWarranty(v.toLongLong()); });
    row1->addWidget(m_warranty);
    b->addLayout(row1);
    auto* caption = new QLabel(QStringLiteral("Comentario del equipo"), m_body);
    caption->setForegroundRole(QPalette::PlaceholderText);
    b->addWidget(caption);
    m_comment = new QPlainTextEdit(m_body);
    m_comment->setObjectName(QStringLiteral("repairComment"));
    m_comment->setMinimumHeight(72);
    m_comment->setMaximumHeight(110);
    // Tab moves on to the next field instead of putting a tab character into the comment.
    m_comment->setTabChangesFocus(true);
    // QPlainTextEdit has no signal for user edits alone: textChanged also fires for text set by
    // code. The comparison stops a text that the controller already holds from being stored again.
    connect(m_comment, &QPlainTextEdit::textChanged, this, [this] {
        if (m_comment->toPlainText() != m_pos.saleNote())
            m_pos.setSaleNote(m_comment->toPlainText());
    });
    b->addWidget(m_comment);
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(8);
    m_brand = new OrbelSelect(m_pos.repairBrandLabel(), {}, QStringLiteral("tag"), true, m_body);
    m_brand->setObjectName(QStringLiteral("repairBrand"));
    // The brand is stored before the signal goes out, so a listener that asks the controller for
    // the selected brand gets the new one. The model select below keeps the same order.
    connect(m_brand, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) {
        m_pos.setSelectedRepairBrand(v.toLongLong());
        Q_EMIT repairModelPicked();
    });
    row2->addWidget(m_brand);
    m_model = new OrbelSelect(m_pos.repairModelLabel(), {}, QStringLiteral("square.stack.3d.up"), true, m_body);
    m_model->setObjectName(QStringLiteral("repairModel"));
    connect(m_model, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) {
        m_pos.setSelectedRepairModel(v.toLongLong());
        Q_EMIT repairModelPicked();
    });
    row2->addWidget(m_model);
    row2->addStretch();
    b->addLayout(row2);
    // An empty row for now: rebuildCustomFields() fills it, as the set of fields depends on the
    // controller and can change while the panel is alive.
    m_custom = new QWidget(m_body);
    m_custom->setObjectName(QStringLiteral("repairCustomFields"));
    m_customLayout = new QHBoxLayout(m_custom);
    m_customLayout->setContentsMargins(0, 0, 0, 0);
    m_customLayout->setSpacing(8);
    b->addWidget(m_custom);
    m_defects = new AtTagField(m_body);
    connect(m_defects, &AtTagField::textChanged, this, [this](const QString& t) { m_pos.setRepairDefects(t); });
    b->addWidget(m_defects);
    m_checklist = new QFrame(m_body);
    m_checklist->setObjectName(QStringLiteral("repairChecklist"));
    auto* cl = new QVBoxLayout(m_checklist);
    cl->setContentsMargins(11, 11, 11, 11);
    cl->setSpacing(9);
    auto* clHead = new QHBoxLayout;
    m_checklistTitle = new QLabel(m_checklist);
    QFont cf = m_checklistTitle->font();
    cf.setWeight(QFont::DemiBold);
    m_checklistTitle->setFont(cf);
    clHead->addWidget(m_checklistTitle);
    clHead->addStretch();
    auto* legend = new QLabel(QStringLiteral("Bueno · Dañado · N/A"), m_checklist);
    legend->setForegroundRole(QPalette::PlaceholderText);
    clHead->addWidget(legend);
    cl->addLayout(clHead);
    m_chips = new FlexibleRepairChips(m_checklist);
    connect(m_chips, &FlexibleRepairChips::stateChosen, this,
            [this](const QString& item, const QString& value) { m_pos.setRepairChecklistState(item, value); });
    cl->addWidget(m_chips);
    b->addWidget(m_checklist);
    m_useDue = new QCheckBox(QStringLiteral("Fecha"), m_body);
    m_useDue->setObjectName(QStringLiteral("repairUseDue"));
    // toggled also fires when code calls setChecked, which is why refresh() blocks this box while
    // it sets it.
    connect(m_useDue, &QCheckBox::toggled, this, [this](bool on) { m_pos.setUseRepairDue(on); });
    b->addWidget(m_useDue);
    m_due = new OrbelCalendarField(QString(), QDateTime::currentDateTime(), true, m_body);
    m_due->setObjectName(QStringLiteral("repairDue"));
    connect(m_due, &OrbelCalendarField::dateChanged, this, [this](const QDateTime& d) { m_pos.setRepairDue(d); });
    b->addWidget(m_due);
    column->addWidget(m_body);
    refresh();
}

QString POSRepairDesk::defectsPlaceholder(const QString& label, bool hasTags)
{
    // With the label "Falla" and tags this gives "Falla  ·  @ para etiquetas"; without tags it
    // gives just "Falla".
    return hasTags ? label + QStringLiteral("  ·  @ para etiquetas") : label;
}

// Copies the controller's whole repair state into the widgets. It may be called at any time and
// repeatedly, including from inside a signal of one of the fields.
void POSRepairDesk::refresh()
{
    const bool open = m_pos.repairDeskOpen();
    m_subtitle->setText(open ? QStringLiteral("Ocultar ficha técnica") : QStringLiteral("Estado, equipo, falla y entrega"));
    m_action->setText(open ? QStringLiteral("Ocultar") : QStringLiteral("Completar"));
    m_chevron->setPixmap(Icons::tinted(open ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 11,
                                       palette().color(QPalette::PlaceholderText), 2.0));
    // The fields below are filled even while the body is hidden, so opening it shows current
    // values.
    m_body->setVisible(open);
    syncSelect(m_status, QStringLiteral("Estado"), m_pos.repairStatuses(), m_pos.selectedRepairStatus());
    m_serial->setPlaceholderText(m_pos.repairSerialLabel());
    // setText moves the cursor to the end. While the user types in the middle of the serial, the
    // controller already holds the same text, so the comparison leaves the cursor where it is.
    if (m_serial->text() != m_pos.plateVIN())
        m_serial->setText(m_pos.plateVIN());
    m_usbMark->setVisible(m_pos.usbConnected());
    syncSelect(m_warranty, QStringLiteral("Garantía"), m_pos.warranties(), m_pos.selectedRepairWarranty());
    // setPlainText resets the cursor and the undo history, so it runs for a real difference only.
    // The blocker keeps textChanged from firing while the text is being replaced.
    if (m_comment->toPlainText() != m_pos.saleNote()) {
        const QSignalBlocker block(m_comment);
        m_comment->setPlainText(m_pos.saleNote());
    }
    syncSelect(m_brand, m_pos.repairBrandLabel(), m_pos.repairBrands(), m_pos.selectedRepairBrand());
    syncSelect(m_model, m_pos.repairModelLabel(), m_pos.repairModels(), m_pos.selectedRepairModel());
    rebuildCustomFields();
    m_defects->setTags(m_pos.repairProblems());
    m_defects->setPlaceholder(defectsPlaceholder(m_pos.repairProblemsLabel(), !m_pos.repairProblems().isEmpty()));
    m_defects->setText(m_pos.repairDefects());
    m_checklist->setVisible(!m_pos.repairChecklistItems().isEmpty());
    m_checklistTitle->setText(m_pos.repairChecklistLabel());
    m_chips->setItems(m_pos.repairChecklistItems());
    m_chips->setStates(m_pos.repairChecklistStates());
    {
        // The inner braces end the block right after setChecked, so later clicks on the box reach
        // the controller again.
        const QSignalBlocker block(m_useDue);
        m_useDue->setChecked(m_pos.useRepairDue());
    }
    m_due->setVisible(m_pos.useRepairDue());
    // An invalid due date leaves the calendar on the date it shows, which at first is the moment
    // the panel was built. Signals are blocked so that showing the controller's date is not
    // reported as a choice by the user.
    if (m_pos.repairDue().isValid() && m_due->date() != m_pos.repairDue()) {
        const QSignalBlocker block(m_due);
        m_due->setDate(m_pos.repairDue());
    }
}

// Works in two stages: the line edits are recreated when the list of field ids changes, and their
// values are synchronised on each call. Keeping the edits otherwise preserves the focus and cursor
// of the one being typed in.
void POSRepairDesk::rebuildCustomFields()
{
    const bool show = m_pos.repairIndustryAuto() && !m_pos.repairCustomFields().isEmpty();
    m_custom->setVisible(show);
    QList<qint64> ids;
    for (const auto& field : m_pos.repairCustomFields())
        ids << field.id;
    // The comparison covers the order as well as the ids: going from 3, 5 to 5, 3 rebuilds the
    // row, while 3, 5 again keeps it.
    if (ids != m_customIds) {
        m_customIds = ids;
        // Deletion is deferred because this can run inside the textEdited signal of one of these
        // edits, and destroying the sender there would pull it away from under its own call.
        for (QLineEdit* edit : std::as_const(m_customFields))
            edit->deleteLater();
        m_customFields.clear();
        for (const auto& field : m_pos.repairCustomFields()) {
            auto* edit = new QLineEdit(m_custom);
            edit->setObjectName(QStringLiteral("repairCustom_%1").arg(field.id));
            edit->setPlaceholderText(field.label);
            // The id is copied for the lambda, which outlives the loop variable.
            const qint64 id = field.id;
            connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& t) { m_pos.setRepairCustomValue(id, t); });
            m_customLayout->addWidget(edit);
            m_customFields.insert(id, edit);
        }
    }
    // Values are looked up by field id; an id with no stored value yields an empty string and so
    // empties its edit. The comparison protects the cursor as it does for the serial.
    for (auto it = m_customFields.begin(); it != m_customFields.end(); ++it) {
        const QString value = m_pos.repairCustomValues().value(it.key());
        if (it.value()->text() != value)
            it.value()->setText(value);
    }
}

// Paints the rounded tile behind the header and body. The fill comes first so that it does not
// cover the inner half of the outline.
void POSRepairDesk::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = POSChrome::isDark();
    QPainterPath shape;
    // A one pixel pen is centred on its path, so the path is moved in by half a pixel. At a width
    // of 300 it runs from 0.5 to 299.5 and the stroke covers 0 to 300, with nothing cut off at the
    // edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QColor fill = POSChrome::tileFill(dark);
    // The fill is partly transparent, so what lies behind the panel shows through.
    fill.setAlphaF(0.72f);
    p.fillPath(shape, fill);
    QColor edge = POSChrome::indigo();
    edge.setAlphaF(0.22f);
    p.setPen(QPen(edge, 1));
    p.drawPath(shape);
}
