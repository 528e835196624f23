/*
 * Builds the widgets of a job sheet from a RepairJob: framed cards and the rows, boxes and grids
 * that fill them. The card functions pick values out of the job, run them through readers and
 * formatters, and hand plain strings to small builders such as pair, noteBlock and summary, which
 * show a dash for an empty one. No widget keeps a link to the job, so a changed job needs new
 * content, for which RepairCard::clearBody empties the old. RepairCard recolours its own frame and
 * header on a palette change, while colours picked for the content stay until it is built again.
 */
#include "RepairJobCards.h"

#include "core/DisplayFormat.h"

#include "RepairJob.h"
#include "RepairJobReaders.h"
#include "core/JSONValue.h"
#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using RepairJobCards::shown;

QLabel* textLabel(const QString& text, QWidget* parent, qreal scale = 1.0, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// The colour is worked out at the moment of the call. A label that outlives a scheme change needs
// this called again, as RepairCard::applyLook does for the trailing text.
void secondary(QLabel* label)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, OrbelSurface::secondaryText(OrbelSurface::isDark(label)));
    label->setPalette(p);
}

// The label is 4 px larger than the glyph, so a 16 px symbol sits centred in a fixed 20 px square.
// The pixmap is made for the parent's pixel ratio, so parent must not be null.
QLabel* symbol(const QString& name, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::tinted(name, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size + 4, size + 4);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A rounded box filled with one colour, optionally outlined.
class RoundedBox : public QWidget
{
public:
    RoundedBox(const QColor& fill, const QColor& border, qreal radius, qreal borderWidth, QWidget* parent)
        : QWidget(parent)
        , m_fill(fill)
        , m_border(border)
        , m_radius(radius)
        , m_width(borderWidth)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A stroke is centred on its path, so the path moves inwards by half the width: 1.6 gives
        // an inset of 0.8, and the line ends at the widget's edge instead of being cut off there.
        const qreal inset = m_width / 2;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
        p.fillPath(path, m_fill);
        // A pen of width 0 would still draw a hairline, so a box without outline has to skip the
        // stroke altogether.
        if (m_border.alpha() > 0 && m_width > 0) {
            p.setPen(QPen(m_border, m_width));
            p.drawPath(path);
        }
    }

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
    qreal m_width;
};

QColor green()
{
    return QColor(52, 199, 89);
}
// Icon colours that hold on the card fill of either scheme.
QColor orangeOn(bool dark)
{
    return dark ? QColor(255, 159, 10) : QColor(196, 104, 0);
}
QColor greenOn(bool dark)
{
    return dark ? QColor(48, 209, 88) : QColor(36, 138, 61);
}
QColor blueOn(bool dark)
{
    return dark ? QColor(10, 132, 255) : QColor(0, 106, 220);
}
QColor red()
{
    return QColor(255, 59, 48);
}

} // namespace

// ---- RepairCard -------------------------------------------------------------

RepairCard::RepairCard(const QString& title, const QString& icon, QWidget* parent)
    : QFrame(parent)
    , m_icon(icon)
{
    setObjectName(QStringLiteral("repairCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // Without a title no header is made, and m_iconLabel, m_title and m_trailing stay null. The
    // methods that touch them test for that, and a new one has to do the same.
    if (!title.isEmpty()) {
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        m_iconLabel = new QLabel(this);
        head->addWidget(m_iconLabel);
        m_title = textLabel(title, this, 1.1, true);
        m_title->setObjectName(QStringLiteral("cardTitle"));
        head->addWidget(m_title);
        head->addStretch(1);
        m_trailing = textLabel(QString(), this, 0.85, true);
        m_trailing->setObjectName(QStringLiteral("cardTrailing"));
        m_trailing->hide();
        head->addWidget(m_trailing);
        column->addLayout(head);
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setForegroundRole(QPalette::Mid);
        column->addWidget(line);
    }
    // A nested layout of its own, so clearBody() can empty it while the header and divider in the
    // outer column stay.
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(8);
    column->addLayout(m_body);
    // Has to come last: before the labels exist it would find null pointers and colour nothing.
    applyLook();
}

void RepairCard::setTitle(const QString& title)
{
    if (m_title)
        m_title->setText(title);
}

QString RepairCard::title() const
{
    return m_title ? m_title->text() : QString();
}

void RepairCard::clearBody()
{
    RepairJobCards::discard(m_body);
}

// An invalid colour brings the neutral border back, because paintEvent() falls back to
// cardBorder() for it. The width also moves the frame inwards, so a thicker border does not make
// the card larger.
void RepairCard::setBorder(const QColor& color, qreal width)
{
    m_border = color;
    m_borderWidth = width;
    update();
}

void RepairCard::setTrailing(const QString& text)
{
    if (!m_trailing)
        return;
    m_trailing->setText(text);
    m_trailing->setVisible(!text.isEmpty());
}

// isVisible() also depends on the parents, so the answer is empty while the card itself is hidden,
// even if a text is set.
QString RepairCard::trailing() const
{
    return m_trailing && m_trailing->isVisible() ? m_trailing->text() : QString();
}

// QFrame's own painting is not called, so frame shape settings have no effect on the card. Fill
// and neutral border are looked up at each paint and therefore follow the scheme without being
// stored.
void RepairCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = OrbelSurface::isDark(this);
    const QColor border = m_border.isValid() ? m_border : RepairJobCards::cardBorder(dark);
    const qreal inset = m_borderWidth / 2;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 14, 14);
    p.fillPath(path, RepairJobCards::cardFill(dark));
    p.setPen(QPen(border, m_borderWidth));
    p.drawPath(path);
}

// applyLook() sets palettes on the child labels and not on the card, so it does not send the card
// another PaletteChange and cannot loop.
void RepairCard::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

// Colours the header, and does nothing visible on a card without one. The symbol is rendered anew
// because its colour is part of the pixmap, whereas the title just takes a new palette entry.
// lighter(165) multiplies the accent's brightness by 1.65.
void RepairCard::applyLook()
{
    // The symbol in the title's colour: the plain accent is too dark on the
    // dark card for thin glyphs.
    const QColor titleColor = OrbelSurface::isDark(this) ? OrbelSurface::accent().lighter(165) : OrbelSurface::accent();
    if (m_iconLabel)
        m_iconLabel->setPixmap(Icons::tinted(m_icon, 16, titleColor, devicePixelRatioF()));
    if (m_title) {
        QPalette p = m_title->palette();
        p.setColor(QPalette::WindowText, titleColor);
        m_title->setPalette(p);
    }
    if (m_trailing)
        secondary(m_trailing);
}

// ---- building blocks ----------------------------------------------------------

namespace RepairJobCards {

QColor cardFill(bool dark)
{
    return OrbelSurface::sectionCardFill(dark);
}

QColor cardBorder(bool dark)
{
    return OrbelSurface::sectionCardBorder(dark);
}

QColor blockFill(bool dark)
{
    return OrbelSurface::cardBackground(dark);
}

// Takes the first item until takeAt() gives null, so the shifting indexes do not matter. A widget
// item does not own its widget: deleting the item frees the layout's bookkeeping, and the widget
// needs its own deletion.
void discard(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once (nothing finds it any more), deleted
            // once the event that rebuilt the card has returned.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

// Tests for an empty string alone, so text made of spaces is shown as it is; overview() trims the
// delivery date itself before it decides.
QString shown(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("—") : value;
}

// The card becomes the parent of content, which may have been built with another one. A null
// content gives a card with an empty body for the caller to fill.
RepairCard* section(const QString& title, const QString& icon, QWidget* content, QWidget* parent)
{
    auto* card = new RepairCard(title, icon, parent);
    if (content) {
        content->setParent(card);
        card->body()->addWidget(content);
    }
    return card;
}

QWidget* pair(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    QLabel* name = textLabel(label, row);
    secondary(name);
    // Caption and value are aligned to the top, so the caption stays beside the first line when a
    // long value wraps. The spacer and the value both have stretch 1 and split the spare width.
    h->addWidget(name, 0, Qt::AlignTop);
    h->addStretch(1);
    QLabel* text = textLabel(shown(value), row);
    text->setObjectName(QStringLiteral("pairValue"));
    // The value is a separate widget from its caption, so the caption is attached as its
    // accessible name.
    text->setAccessibleName(label);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    h->addWidget(text, 1);
    return row;
}

// secretBlock() builds on this box: it finds the value by the name noteValue and relies on a
// QVBoxLayout with the caption at index 0, the value at 1 and the stretch at 2. Change the two
// functions together.
QWidget* noteBlock(const QString& label, const QString& value, QWidget* parent)
{
    const bool dark = OrbelSurface::isDark(parent);
    auto* box = new RoundedBox(blockFill(dark), Qt::transparent, 10, 0, parent);
    box->setObjectName(QStringLiteral("noteBlock"));
    box->setAccessibleName(label);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(5);
    QLabel* caption = textLabel(label, box, 0.85, true);
    secondary(caption);
    v->addWidget(caption);
    QLabel* text = textLabel(shown(value), box);
    text->setObjectName(QStringLiteral("noteValue"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(text);
    // Keeps caption and value at the top when a taller neighbour in a grid stretches the box.
    v->addStretch(1);
    return box;
}

// Starts from a finished noteBlock() and swaps the plain value for a masked one with a toggle
// beside it. The toggle starts unchecked, which matches the masked text. An empty value keeps its
// dash and gets no button, as there is nothing to reveal.
QWidget* secretBlock(const QString& label, const QString& value, QWidget* parent)
{
    QWidget* box = noteBlock(label, value, parent);
    if (value.isEmpty())
        return box;
    auto* text = box->findChild<QLabel*>(QStringLiteral("noteValue"));
    // One dot per character but at least four: 2 characters give 4 dots, 6 characters give 6.
    const QString masked(qMax<qsizetype>(4, value.size()), QChar(0x2022));
    text->setText(masked);
    // The dots cannot be selected; selection comes back with the real text while the toggle is on.
    text->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* toggle = new QPushButton(L10n::t(QStringLiteral("rw.show")), box);
    toggle->setObjectName(QStringLiteral("revealButton"));
    toggle->setCheckable(true);
    toggle->setFlat(true);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setIcon(Icons::icon(QStringLiteral("eye")));
    // The text label is the context object, so the connection ends with it. The strings are
    // captured as copies, because this call's arguments and locals are gone by the time the button
    // is pressed.
    QObject::connect(toggle, &QPushButton::toggled, text, [text, toggle, value, masked](bool on) {
        text->setText(on ? value : masked);
        text->setTextInteractionFlags(on ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
        toggle->setText(on ? L10n::t(QStringLiteral("rw.hide")) : L10n::t(QStringLiteral("rw.show")));
        toggle->setIcon(Icons::icon(on ? QStringLiteral("eye.slash") : QStringLiteral("eye")));
    });
    auto* row = new QHBoxLayout;
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    // The label stays a child of the box and is just freed to join the button's row. That leaves
    // the caption at 0 and the stretch at 1, so inserting the row at 1 puts it between them.
    layout->removeWidget(text);
    row->addWidget(text, 1);
    row->addWidget(toggle);
    layout->insertLayout(1, row);
    return box;
}

// The caption is upper-cased for display, while the accessible name keeps the original spelling.
// The text column takes the stretch, so the symbol keeps its fixed size in a narrow item.
QWidget* summary(const QString& title, const QString& value, const QString& icon, const QColor& color, QWidget* parent)
{
    auto* item = new QWidget(parent);
    item->setObjectName(QStringLiteral("summary"));
    item->setAccessibleName(title);
    auto* h = new QHBoxLayout(item);
    h->setContentsMargins(12, 0, 12, 0);
    h->setSpacing(10);
    h->addWidget(symbol(icon, 18, color, item));
    auto* v = new QVBoxLayout;
    v->setSpacing(2);
    // Four of them share the page's width: in a narrow page a long caption,
    // a delivery time or a full name takes a second line rather than push
    // the strip past the page's edge.
    QLabel* caption = textLabel(title.toUpper(), item, 0.75, true);
    secondary(caption);
    caption->setWordWrap(true);
    v->addWidget(caption);
    QLabel* text = textLabel(shown(value), item, 1.0, true);
    text->setObjectName(QStringLiteral("summaryValue"));
    text->setWordWrap(true);
    v->addWidget(text);
    h->addLayout(v, 1);
    return item;
}

// The four summaries have stretch 1 and the dividers none, so the items share the spare width and
// the lines stay thin. Status and cost are parsed fields of the job; delivery date and technician
// are read from job.raw.
QWidget* overview(const RepairJob& job, QWidget* parent)
{
    auto* strip = new RepairCard(QString(), QString(), parent);
    strip->setObjectName(QStringLiteral("overviewStrip"));
    // layout() is the card's outer column, whose margins go from 16 down to 14 for this strip.
    strip->layout()->setContentsMargins(14, 14, 14, 14);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    const auto divider = [&] {
        auto* line = new QFrame(strip);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Plain);
        line->setForegroundRole(QPalette::Mid);
        line->setFixedHeight(44);
        row->addWidget(line);
    };
    const bool dark = OrbelSurface::isDark(parent);
    row->addWidget(summary(L10n::t(QStringLiteral("rw.miss.status")), job.status, QStringLiteral("circle.fill"),
                           dark ? OrbelSurface::accent().lighter(170) : OrbelSurface::accent(), strip),
                   1);
    divider();
    // A date that is missing or just spaces is passed on as an empty string, which summary() turns
    // into the dash, so the formatter is not called for it.
    row->addWidget(summary(L10n::t(QStringLiteral("rjd.delivery")),
                           JSONValue::textOr(job.raw, "delivery_date").trimmed().isEmpty()
                               ? QString()
                               : DisplayFormat::dateText(JSONValue::textOr(job.raw, "delivery_date")),
                           QStringLiteral("calendar"), orangeOn(dark), strip),
                   1);
    divider();
    row->addWidget(summary(L10n::t(QStringLiteral("rjd.technician")), JSONValue::textOr(job.raw, "technician_name"),
                           QStringLiteral("person.crop.circle"), blueOn(dark), strip),
                   1);
    divider();
    row->addWidget(summary(L10n::t(QStringLiteral("rw.cost")), DisplayFormat::money(job.cost),
                           QStringLiteral("banknote"), greenOn(dark), strip),
                   1);
    strip->body()->addLayout(row);
    return strip;
}

namespace {

QWidget* pairs(const QList<std::pair<QString, QString>>& rows, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    for (const auto& [label, value] : rows)
        v->addWidget(pair(label, value, box));
    return box;
}

} // namespace

// The name is a parsed field, the other four rows are looked up in job.raw. pair() shows a dash
// for an empty result, so the card keeps its five rows whatever is filled in.
QWidget* customerCard(const RepairJob& job, QWidget* parent)
{
    using RepairJobReaders::value;
    const QString customer = QStringLiteral("customer");
    return pairs({{L10n::t(QStringLiteral("rjd.name")), job.customer},
                  {L10n::t(QStringLiteral("rjd.phone")), value(job.raw, QStringLiteral("customer_mobile"), customer)},
                  {L10n::t(QStringLiteral("rjd.email")), value(job.raw, QStringLiteral("customer_email"), customer)},
                  {L10n::t(QStringLiteral("rjd.address")), value(job.raw, QStringLiteral("customer_address"), customer)},
                  {L10n::t(QStringLiteral("rw.miss.branch")),
                   value(job.raw, QStringLiteral("location_name"), QStringLiteral("business_location"))}},
                 parent);
}

// Five rows in any case, as in customerCard(). The service type goes through serviceName() first,
// so the card need not show the stored text.
QWidget* deviceCard(const RepairJob& job, QWidget* parent)
{
    using RepairJobReaders::value;
    return pairs({{L10n::t(QStringLiteral("rjd.serial")), job.serial},
                  {L10n::t(QStringLiteral("rw.brand")), value(job.raw, QStringLiteral("brand_name"), QStringLiteral("brand"))},
                  {L10n::t(QStringLiteral("rjd.deviceName")), value(job.raw, QStringLiteral("device_name"), QStringLiteral("device"))},
                  {L10n::t(QStringLiteral("rw.model")),
                   value(job.raw, QStringLiteral("device_model_name"), QStringLiteral("device_model"))},
                  {L10n::t(QStringLiteral("rw.serviceType")),
                   RepairJobReaders::serviceName(JSONValue::textOr(job.raw, "service_type"))}},
                 parent);
}

// The four blocks are fixed: one without text stays in place with a dash, so positions do not
// shift between jobs.
QWidget* diagnosisCard(const RepairJob& job, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    const QList<std::pair<QString, const char*>> blocks = {{L10n::t(QStringLiteral("rjd.defects")), "defects"},
                                                           {L10n::t(QStringLiteral("rjd.condition")), "product_condition"},
                                                           {L10n::t(QStringLiteral("rjd.config")), "product_configuration"},
                                                           {L10n::t(QStringLiteral("rjd.techComment")), "comment_by_ss"}};
    // Two columns, filled row by row: block 1 goes to row 0, column 1, block 2 to row 1, column 0.
    for (int i = 0; i < blocks.size(); ++i)
        grid->addWidget(noteBlock(blocks.at(i).first, RepairJobReaders::text(job.raw.value(QLatin1String(blocks.at(i).second))), box),
                        i / 2, i % 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return box;
}

// The text of state is not shown. It is reduced to a verdict, which picks ink, badge fill, symbol
// and badge text together, so they cannot contradict each other.
QWidget* inspection(const QString& label, const QString& state, QWidget* parent)
{
    const bool dark = OrbelSurface::isDark(parent);
    const RepairJobReaders::Verdict verdict = RepairJobReaders::verdict(state);
    QColor ink;
    QColor badge;
    QString icon;
    // There is no default branch: a verdict added later needs its own case, or ink and badge stay
    // invalid colours and the symbol name stays empty.
    switch (verdict) {
    case RepairJobReaders::Verdict::good:
        ink = dark ? QColor::fromRgbF(0.34f, 0.82f, 0.54f) : QColor::fromRgbF(0.10f, 0.44f, 0.25f);
        badge = dark ? QColor::fromRgbF(0.10f, 0.32f, 0.20f) : OrbelSurface::withOpacity(green(), 0.12);
        icon = QStringLiteral("checkmark.circle.fill");
        break;
    case RepairJobReaders::Verdict::bad:
        ink = dark ? QColor::fromRgbF(0.98f, 0.48f, 0.48f) : QColor::fromRgbF(0.70f, 0.15f, 0.18f);
        badge = dark ? QColor::fromRgbF(0.38f, 0.12f, 0.14f) : OrbelSurface::withOpacity(red(), 0.10);
        icon = QStringLiteral("xmark.circle.fill");
        break;
    case RepairJobReaders::Verdict::neutral:
        ink = dark ? QColor::fromRgbF(0.62f, 0.70f, 0.80f) : QColor::fromRgbF(0.36f, 0.42f, 0.50f);
        // ink(false) asks for the light scheme's ink, which fits because this alternative is taken
        // when dark is false.
        badge = dark ? QColor::fromRgbF(0.16f, 0.20f, 0.26f) : OrbelSurface::withOpacity(OrbelSurface::ink(false), 0.06);
        icon = QStringLiteral("minus.circle.fill");
        break;
    }
    auto* row = new RoundedBox(cardFill(dark), OrbelSurface::withOpacity(ink, dark ? 0.38 : 0.22), 10, 1, parent);
    row->setObjectName(QStringLiteral("inspectionRow"));
    row->setAccessibleName(label);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(11, 11, 11, 11);
    h->setSpacing(8);
    h->addWidget(symbol(icon, 16, ink, row));
    QLabel* name = textLabel(label, row, 1.0, true);
    h->addWidget(name, 1);
    auto* pill = new RoundedBox(badge, Qt::transparent, 9, 0, row);
    auto* ph = new QHBoxLayout(pill);
    ph->setContentsMargins(8, 4, 8, 4);
    QLabel* text = textLabel(RepairJobReaders::verdictBadge(verdict), pill, 0.85, true);
    text->setObjectName(QStringLiteral("verdictBadge"));
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, ink);
    text->setPalette(p);
    ph->addWidget(text);
    h->addWidget(pill);
    return row;
}

// Returns either a centred placeholder or a two-column grid, depending on whether there are
// visible keys.
QWidget* checklistCard(const RepairJob& job, QWidget* parent)
{
    const QStringList keys = RepairJobReaders::visibleCheckKeys(job.raw);
    if (keys.isEmpty()) {
        auto* empty = new QWidget(parent);
        empty->setMinimumHeight(72);
        auto* h = new QHBoxLayout(empty);
        h->addStretch(1);
        h->addWidget(symbol(QStringLiteral("checklist.unchecked"), 16, OrbelSurface::secondaryText(OrbelSurface::isDark(parent)), empty));
        QLabel* text = textLabel(L10n::t(QStringLiteral("rjd.noInspection")), empty);
        text->setObjectName(QStringLiteral("checklistEmpty"));
        secondary(text);
        h->addWidget(text);
        h->addStretch(1);
        return empty;
    }
    // Used to look up states by key. The row order comes from keys, since a QJsonObject sorts its
    // own keys and would lose it.
    const QJsonObject checks = RepairJobReaders::checks(job.raw);
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    // Five keys fill rows 0 and 1 and leave the last one alone in row 2, column 0.
    for (int i = 0; i < keys.size(); ++i)
        grid->addWidget(inspection(RepairJobReaders::checkTitle(job.raw, keys.at(i)), RepairJobReaders::text(checks.value(keys.at(i))), box),
                        i / 2, i % 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return box;
}

QWidget* additionalGrid(const RepairJob& job, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    QList<QWidget*> blocks{secretBlock(L10n::t(QStringLiteral("rw.password")), JSONValue::textOr(job.raw, "security_pwd"), box),
                           secretBlock(L10n::t(QStringLiteral("rw.pattern")), JSONValue::textOr(job.raw, "security_pattern"), box)};
    // The list holds exactly two blocks here, so first() and last() are the password and the
    // pattern. The renaming has to come before custom fields are appended, or last() could be one
    // of those.
    blocks.first()->setObjectName(QStringLiteral("pinBlock"));
    blocks.last()->setObjectName(QStringLiteral("patternBlock"));
    // The caption keeps the field's own number while the grid closes gaps: if field 3 is the one
    // filled, its caption says 3, but it has index 2 in the list and lands in row 1, column 0.
    for (int n = 1; n <= 5; ++n) {
        const QString value = JSONValue::toString(job.raw.value(QStringLiteral("custom_field_") + QString::number(n))).value_or(QString());
        if (!value.isEmpty())
            blocks.append(noteBlock(L10n::t(QStringLiteral("rw.customField")).arg(n), value, box));
    }
    for (int i = 0; i < blocks.size(); ++i)
        grid->addWidget(blocks.at(i), i / 2, i % 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return box;
}

// An empty list gives an empty box without a placeholder; the controller's showsPartsCard() tests
// the same array.
QWidget* partsCard(const RepairJob& job, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    const QList<QJsonObject> parts = JSONValue::toArray(job.raw.value(QStringLiteral("parts_used")));
    for (int i = 0; i < parts.size(); ++i) {
        const QJsonObject& part = parts.at(i);
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("partRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 9, 0, 9);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        // Two keys are given for the name. If the lookup finds nothing, a translated general word
        // stands in, so the row is not left nameless.
        QLabel* name = textLabel(JSONValue::firstText(part, {"product_name", "name"}).value_or(L10n::t(QStringLiteral("rjd.part"))), row, 1.0, true);
        name->setObjectName(QStringLiteral("partName"));
        names->addWidget(name);
        QLabel* sku = textLabel(JSONValue::firstText(part, {"sub_sku", "sku"}).value_or(QString()), row, 0.85);
        sku->setObjectName(QStringLiteral("partSku"));
        secondary(sku);
        names->addWidget(sku);
        h->addLayout(names, 1);
        // A part without a quantity counts as one and reads × 1.
        QLabel* quantity = textLabel(QStringLiteral("× ") + JSONValue::textOr(part, "quantity", QStringLiteral("1")), row);
        quantity->setObjectName(QStringLiteral("partQuantity"));
        QFont mono = quantity->font();
        mono.setStyleHint(QFont::Monospace);
        mono.setFamily(QStringLiteral("monospace"));
        quantity->setFont(mono);
        h->addWidget(quantity);
        // The price of one unit as stored, not multiplied by the quantity: 3 pieces at 10 show 10.
        QLabel* price = textLabel(DisplayFormat::money(JSONValue::toDouble(part.value(QStringLiteral("unit_price_inc_tax")))), row);
        price->setObjectName(QStringLiteral("partPrice"));
        // The rows do not share a grid, so the fixed width is what lines the prices up in one
        // column.
        price->setFixedWidth(90);
        price->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
        h->addWidget(price);
        v->addWidget(row);
        // Lines go between parts and not after the last: three parts get two.
        if (i + 1 < parts.size()) {
            auto* line = new QFrame(box);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            line->setForegroundRole(QPalette::Mid);
            v->addWidget(line);
        }
    }
    return box;
}

// A new status name that is not blank settles it; otherwise the description is searched for the
// lower-case word. The second test catches entries without a name, such as one from
// RepairJobDetailController::localEvent() whose status was not among the options: its description
// is status_changed. A description of comment does not match.
bool isStatusEntry(const QJsonObject& entry)
{
    if (!JSONValue::textOr(entry, "updated_status").trimmed().isEmpty())
        return true;
    return JSONValue::textOr(entry, "description").contains(QLatin1String("status"));
}

// Expects the newest entry first. Nothing is sorted here, and index 0 gets the tinted fill, the
// thicker coloured border and the badge, while later rows show their tone in the tile alone.
QWidget* activityRows(const QList<QJsonObject>& entries, QWidget* parent)
{
    const bool dark = OrbelSurface::isDark(parent);
    const QColor orange(255, 149, 0);
    const QColor blue = QColor::fromRgbF(0.0f, 0.48f, 0.86f);
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    if (entries.isEmpty()) {
        auto* empty = new QWidget(box);
        empty->setMinimumHeight(72);
        auto* h = new QHBoxLayout(empty);
        h->addStretch(1);
        h->addWidget(symbol(QStringLiteral("text.bubble"), 16, OrbelSurface::secondaryText(dark), empty));
        QLabel* text = textLabel(L10n::t(QStringLiteral("rjd.noActivity")), empty);
        text->setObjectName(QStringLiteral("activityEmpty"));
        secondary(text);
        h->addWidget(text);
        h->addStretch(1);
        v->addWidget(empty);
        return box;
    }
    for (int p = 0; p < entries.size(); ++p) {
        const QJsonObject& entry = entries.at(p);
        const bool status = isStatusEntry(entry);
        const QColor tone = status ? orange : blue;
        // The first row is tinted at 14 % for a status and 12 % for a comment; the others take the
        // neutral block fill.
        const QColor fill = p == 0 ? OrbelSurface::withOpacity(status ? orange : QColor(0, 122, 255), status ? 0.14 : 0.12)
                                   : blockFill(dark);
        // RoundedBox insets the outline by 0.8 or 0.5, so the thicker border does not make the
        // first row larger than the rest.
        auto* row = new RoundedBox(fill, p == 0 ? tone : cardBorder(dark), 12, p == 0 ? 1.6 : 1, box);
        row->setObjectName(QStringLiteral("activityRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 12, 12, 12);
        h->setSpacing(12);
        // Deep enough for the white symbol on it (orange itself is not).
        auto* tile = new RoundedBox(Contrast::readableOn(tone, Qt::white, Contrast::kLarge + 0.5), Qt::transparent, 10, 0, row);
        tile->setFixedSize(36, 36);
        auto* tileLayout = new QHBoxLayout(tile);
        tileLayout->setContentsMargins(0, 0, 0, 0);
        tileLayout->addWidget(symbol(status ? QStringLiteral("arrow.triangle.2.circlepath") : QStringLiteral("text.bubble.fill"),
                                     15, Qt::white, tile),
                              0, Qt::AlignCenter);
        h->addWidget(tile, 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(4);
        auto* first = new QHBoxLayout;
        first->setSpacing(6);
        QLabel* title = textLabel(status ? L10n::t(QStringLiteral("rjd.statusChange")) : L10n::t(QStringLiteral("rjd.newComment")), row, 1.0, true);
        title->setObjectName(QStringLiteral("activityTitle"));
        first->addWidget(title);
        // The badge follows the position and not a read mark: whichever entry comes first has it.
        if (p == 0) {
            auto* badge = new RoundedBox(QColor(200, 30, 30), Qt::transparent, 8, 0, row);
            auto* bh = new QHBoxLayout(badge);
            bh->setContentsMargins(6, 2, 6, 2);
            QLabel* fresh = textLabel(L10n::t(QStringLiteral("rep.card.new")), badge, 0.7, true);
            fresh->setObjectName(QStringLiteral("activityNew"));
            // A style sheet colour takes precedence over the palette, so the text stays white on
            // the red badge in both schemes.
            fresh->setStyleSheet(QStringLiteral("color:white;"));
            bh->addWidget(fresh);
            first->addWidget(badge);
        }
        first->addStretch(1);
        QLabel* at = textLabel(DisplayFormat::dateText(JSONValue::textOr(entry, "created_at")), row, 0.8);
        at->setObjectName(QStringLiteral("activityDate"));
        secondary(at);
        first->addWidget(at);
        lines->addLayout(first);
        const QString updated = JSONValue::textOr(entry, "updated_status").trimmed();
        // A status entry recognised by its description alone has no name to show and keeps just
        // its heading.
        if (status && !updated.isEmpty()) {
            QLabel* name = textLabel(updated, row, 1.0, true);
            name->setObjectName(QStringLiteral("activityStatus"));
            lines->addWidget(name);
        }
        const QString note = JSONValue::textOr(entry, "update_note");
        // A missing note or author adds no line, unlike the dash used in other cards, so a bare
        // status change stays a short row.
        if (!note.isEmpty()) {
            QLabel* text = textLabel(note, row);
            text->setObjectName(QStringLiteral("activityNote"));
            text->setWordWrap(true);
            lines->addWidget(text);
        }
        const QString who = JSONValue::textOr(entry, "employee_name");
        if (!who.isEmpty()) {
            QLabel* name = textLabel(who, row, 0.85);
            name->setObjectName(QStringLiteral("activityAuthor"));
            secondary(name);
            lines->addWidget(name);
        }
        h->addLayout(lines, 1);
        v->addWidget(row);
    }
    return box;
}

} // namespace RepairJobCards
