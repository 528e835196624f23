/*
 * Builds the filter form in code and binds each control to one member of a RepairFilters struct
 * through pointers to members. A click or a date change writes the struct first and then goes
 * through edited(), which redraws the controls from the struct and emits filtersEdited(). The
 * struct is therefore the one source of truth: controls don't set each other, refresh() sets them
 * all. The maps and pointers that refresh() reads are filled by segmented() and dateControl(), so
 * both must have run for every row before the first refresh.
 */
#include "RepairFiltersSheet.h"

#include "RepairListRules.h"
#include "ui/FilterCard.h"
#include "ui/Icons.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSurface.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The radius of 18 in both styles is half the fixed height of 36, which gives the button round
// ends; change one and the other must follow. `strong` only picks the brighter gradient and the
// bolder text.
QPushButton* headerButton(const QString& text, const char* name, bool strong, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(36);
    b->setStyleSheet(strong
                         ? QStringLiteral("QPushButton{color:white;font-size:13px;font-weight:700;border:none;border-radius:18px;"
                                          "padding:0 16px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                                          "stop:0 rgba(255,255,255,0.30),stop:1 rgba(255,255,255,0.16));}")
                         : QStringLiteral("QPushButton{color:rgba(255,255,255,0.92);font-size:13px;font-weight:600;border:none;"
                                          "border-radius:18px;padding:0 16px;background:rgba(255,255,255,0.14);}"));
    return b;
}

// `content` may come without a parent, because adding it to the layout hands it to the frame.
QWidget* card(const QString& title, QWidget* content, QWidget* parent)
{
    auto* frame = new FilterCard(18, true, parent);
    // Takes the title as passed, before the upper-casing below: "Etapa" gives the object name
    // "card_Etapa" while the label reads "ETAPA".
    frame->setObjectName(QStringLiteral("card_") + title);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* label = new QLabel(title.toUpper(), frame);
    QFont font = label->font();
    font.setPixelSize(11);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    label->setFont(font);
    // A palette role instead of a fixed colour, so the heading follows the palette.
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    layout->addWidget(content);
    return frame;
}

} // namespace

// The first text of each pair is the value stored in the filter and compared in refresh(); the
// second is only shown. Changing a first text changes what gets written to the filters, while a
// label can be reworded freely. The same holds for the three lists below.
RepairFiltersSheet::Choices RepairFiltersSheet::serviceChoices()
{
    return {{"all", "Todos"}, {"carry_in", "En taller"}, {"on_site", "En domicilio"}, {"pick_up", "Recoger"}};
}

RepairFiltersSheet::Choices RepairFiltersSheet::stageChoices()
{
    return {{"all", "Todas"}, {"completed", "Finalizadas"}, {"delivered", "Entregadas"}, {"waiting", "En espera"}};
}

RepairFiltersSheet::Choices RepairFiltersSheet::invoiceChoices()
{
    return {{"all", "Todas"}, {"linked", "Con factura"}, {"unlinked", "Sin factura"}};
}

RepairFiltersSheet::Choices RepairFiltersSheet::syncChoices()
{
    return {{"all", "Todas"}, {"error", "Con error"}, {"pending", "Pendientes"}, {"synced", "Sincronizadas"}};
}

// `filters` can't be null: the refresh() at the end of this constructor already reads through it,
// and each handler writes through it.
RepairFiltersSheet::RepairFiltersSheet(RepairFilters* filters, QWidget* parent)
    : OrbelSheet(parent)
    , m_filters(filters)
{
    setObjectName(QStringLiteral("repairFiltersSheet"));
    setMinimumSize(680, 620);

    auto* header = new QHBoxLayout(this->header());
    header->setContentsMargins(20, 16, 20, 16);
    header->setSpacing(14);
    auto* tile = new QLabel(this->header());
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.16);border-radius:12px;"));
    tile->setPixmap(Icons::tinted(QStringLiteral("line.3.horizontal.decrease.circle.fill"), 16, Qt::white, devicePixelRatioF()));
    header->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* title = new QLabel(QStringLiteral("Filtros de reparación"), this->header());
    title->setObjectName(QStringLiteral("sheetTitle"));
    QFont tf = title->font();
    tf.setPixelSize(17);
    tf.setBold(true);
    title->setFont(tf);
    titles->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("Período, servicio, estado, facturación y sincronización"), this->header());
    subtitle->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.72);font-size:11px;"));
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    auto* clear = headerButton(QStringLiteral("Limpiar"), "clearButton", false, this->header());
    auto* apply = headerButton(QStringLiteral("Aplicar"), "applyButton", true, this->header());
    apply->setIcon(QIcon(Icons::tinted(QStringLiteral("checkmark.circle.fill"), 13, Qt::white, devicePixelRatioF())));
    // Makes Return press this button. Push buttons inside a dialog are auto-default on their own,
    // so the other buttons of the sheet switch that off; otherwise a focused one would take Return
    // for itself.
    apply->setDefault(true);
    apply->setAutoDefault(true);
    clear->setAutoDefault(false);
    auto* close = new QPushButton(this->header());
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFixedSize(28, 28);
    close->setAutoDefault(false);
    close->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark"), 11, Qt::white, devicePixelRatioF())));
    close->setStyleSheet(QStringLiteral("QPushButton{background:rgba(255,255,255,0.16);border:none;border-radius:14px;}"));
    header->addWidget(clear);
    header->addWidget(apply);
    header->addWidget(close);
    // Neither button has to copy or restore anything, because each edit reached the filters when
    // it was made.
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Replaces the whole struct with a default one, so both dates and all four options change in
    // one step and listeners get a single filtersEdited().
    connect(clear, &QPushButton::clicked, this, [this] {
        *m_filters = RepairFilters();
        edited();
    });

    auto* bodyLayout = new QVBoxLayout(body());
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(body());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* cards = new QVBoxLayout(column);
    cards->setContentsMargins(22, 22, 22, 22);
    cards->setSpacing(16);
    auto* period = new QWidget;
    auto* periodRow = new QHBoxLayout(period);
    periodRow->setContentsMargins(0, 0, 0, 0);
    periodRow->setSpacing(14);
    // Equal stretch keeps the two halves the same width. Top alignment keeps the two check boxes
    // level when only one side shows its date field and is therefore taller.
    periodRow->addWidget(dateControl(QStringLiteral("Desde"), QStringLiteral("from"), true), 1, Qt::AlignTop);
    periodRow->addWidget(dateControl(QStringLiteral("Hasta"), QStringLiteral("to"), false), 1, Qt::AlignTop);
    cards->addWidget(card(QStringLiteral("Período"), period, column));
    cards->addWidget(card(QStringLiteral("Tipo de servicio"), segmented(QStringLiteral("service"), &RepairFilters::service, serviceChoices()), column));
    cards->addWidget(card(QStringLiteral("Etapa"), segmented(QStringLiteral("stage"), &RepairFilters::stage, stageChoices()), column));
    cards->addWidget(card(QStringLiteral("Facturación"), segmented(QStringLiteral("invoice"), &RepairFilters::invoice, invoiceChoices()), column));
    cards->addWidget(card(QStringLiteral("Sincronización"), segmented(QStringLiteral("sync"), &RepairFilters::sync, syncChoices()), column));
    // Takes up the spare height, so the cards stay together at the top of a tall sheet.
    cards->addStretch();
    scroll->setWidget(column);
    bodyLayout->addWidget(scroll);
    // Gives the controls their first state: the matching option lit and a date field hidden when
    // its date is unset. It must stay after the last row is built, since it uses both toggles and
    // both date fields.
    refresh();
}

// Makes one row of options for one text member of the filters. There is no button group: that a
// single button is lit follows from refresh() comparing every button with the stored value. The
// row is returned without a parent for card() to adopt.
QWidget* RepairFiltersSheet::segmented(const QString& name, QString RepairFilters::*field, const Choices& choices)
{
    auto* row = new QWidget;
    row->setObjectName(name + QStringLiteral("Options"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QList<QPushButton*> buttons;
    for (const auto& [value, label] : choices) {
        auto* button = new QPushButton(label, row);
        // Row name and raw value together, so "service" with "carry_in" gives "service_carry_in".
        button->setObjectName(name + u'_' + value);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(36);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The value is copied into the handler because `choices` is gone by the time of a click.
        // Clicking the lit button unchecks it first, as it is checkable; the refresh inside
        // edited() checks it again, so a row can't be left without its choice.
        connect(button, &QPushButton::clicked, this, [this, field, value = value] {
            m_filters->*field = value;
            edited();
        });
        layout->addWidget(button, 1);
        buttons.append(button);
    }
    // The three maps share the row name as key, and refresh() uses one index for both buttons and
    // choices. Each button must therefore stand at the position of its choice, and a row must be
    // entered in all three.
    m_rows.insert(name, buttons);
    m_fields.insert(name, field);
    m_choices.insert(name, choices);
    return row;
}

// `from` decides twice which end of the period this is: the filter member the handlers write, and
// the pair of pointers refresh() later uses. The current time given to the field is only a
// starting value, replaced when the filter holds another date.
QWidget* RepairFiltersSheet::dateControl(const QString& title, const QString& name, bool from)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* toggle = new QCheckBox(title, box);
    toggle->setObjectName(name + QStringLiteral("Toggle"));
    QFont font = toggle->font();
    font.setWeight(QFont::DemiBold);
    toggle->setFont(font);
    auto* field = new OrbelCalendarField(QString(), QDateTime::currentDateTime(), false, box);
    field->setObjectName(name + QStringLiteral("Field"));
    layout->addWidget(toggle);
    layout->addWidget(field);
    // Pointing at the member lets the same two handlers serve both ends of the period.
    std::optional<QDateTime> RepairFilters::*member = from ? &RepairFilters::from : &RepairFilters::to;
    connect(toggle, &QCheckBox::toggled, this, [this, member](bool on) {
        // Stops when box and filter already agree. Without this, a switch-on signal for a date
        // that is already set would overwrite it with the present moment.
        if (on == (m_filters->*member).has_value())
            return;
        // Switching on starts at this moment; off forgets the date.
        m_filters->*member = on ? std::optional<QDateTime>(QDateTime::currentDateTime()) : std::nullopt;
        edited();
    });
    connect(field, &OrbelCalendarField::dateChanged, this, [this, member](const QDateTime& date) {
        // An unset date never equals a real one, so the first date always gets through; a repeated
        // one ends here without another filtersEdited().
        if (m_filters->*member == date)
            return;
        m_filters->*member = date;
        edited();
    });
    (from ? m_fromToggle : m_toToggle) = toggle;
    (from ? m_fromField : m_toField) = field;
    return box;
}

// Expects the filter to be written already. The controls are redrawn before the signal goes out,
// so a listener finds sheet and filters in agreement.
void RepairFiltersSheet::edited()
{
    refresh();
    Q_EMIT filtersEdited();
}

// Copies the filters into the controls and never the other way, without setting off the handlers
// above, so it can be called at any time after construction.
void RepairFiltersSheet::refresh()
{
    const bool dark = OrbelSurface::isDark(this);
    const QColor ink = OrbelSurface::ink(dark);
    const QString selected = QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:18px;"
                                            "font-size:12px;font-weight:600;padding:10px 6px;}")
                                 .arg(OrbelSurface::accent().name());
    // The second argument fills all three colour channels: "255" gives a faint white wash in dark
    // mode, "0" a faint black one in light mode.
    const QString unselected = QStringLiteral("QPushButton{color:%1;background:rgba(%2,%2,%2,0.05);border:none;border-radius:18px;"
                                              "font-size:12px;font-weight:600;padding:10px 6px;}")
                                   .arg(ink.name(), dark ? QStringLiteral("255") : QStringLiteral("0"));
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        // The map yields a pointer to member, which is then applied to the live filters, so the
        // text compared is the present one.
        const QString current = m_filters->*m_fields.value(it.key());
        const Choices choices = m_choices.value(it.key());
        for (qsizetype i = 0; i < it.value().size(); ++i) {
            QPushButton* button = it.value().at(i);
            // A stored value that is in none of the pairs leaves the whole row unlit.
            const bool on = choices.at(i).first == current;
            // Setting the check from code emits toggled() but not clicked(), and the handlers
            // listen to clicked(), so this doesn't come back into edited().
            button->setChecked(on);
            button->setStyleSheet(on ? selected : unselected);
        }
    }
    const auto syncDate = [](QCheckBox* toggle, OrbelCalendarField* field, const std::optional<QDateTime>& value) {
        // The toggle's handler would otherwise run on this change and call refresh() again.
        const QSignalBlocker block(toggle);
        toggle->setChecked(value.has_value());
        field->setVisible(value.has_value());
        // Writes only a differing date. When the edit came from the field itself the two already
        // match, so the field isn't reset in the middle of its own signal. With no date set, the
        // hidden field keeps its old one until the toggle stores a new moment.
        if (value && field->date() != *value) {
            const QSignalBlocker blockField(field);
            field->setDate(*value);
        }
    };
    syncDate(m_fromToggle, m_fromField, m_filters->from);
    syncDate(m_toToggle, m_toField, m_filters->to);
}
