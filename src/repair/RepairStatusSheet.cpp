/*
 * Lets the user move a repair job to another stage and add a note. The chosen stage, the note and
 * the busy and error states live in RepairJobDetailController; the widgets write to it, and its
 * changed signal runs refresh(), which brings the sheet in line again. The searchable select and
 * the grouped stage buttons are two views of the same status id, so a choice in one appears in the
 * other by way of the controller. Buttons are rebuilt only when the list of ids changes.
 */
#include "RepairStatusSheet.h"

#include "RepairJobCards.h"
#include "RepairJobDetailController.h"
#include "RepairJobReaders.h"
#include "RepairPayButton.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A bold label at 85 percent of the default point size. Its colour is worked out once, from the
// parent's look when the label is made.
QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setBold(true);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, OrbelSurface::secondaryText(OrbelSurface::isDark(parent)));
    label->setPalette(p);
    return label;
}

// One stage: a dot in the stage's colour, its name and, when chosen, a check
// mark; the chosen one is filled with the colour and drawn white.
class StageButton : public QAbstractButton
{
public:
    // The button only draws itself and holds its checked state; the stage id is attached by
    // rebuildGroups.
    StageButton(const RepairOption& option, QWidget* parent)
        : QAbstractButton(parent)
        , m_color(RepairJobReaders::statusColor(option))
    {
        setText(option.name);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // White on the stage's colour, unless the colour is too light to
        // carry it (a yellow): then the dark ink.
        const QColor white(Qt::white);
        // The test is whether repairUnderWhite hands the colour back unchanged: if it does, white
        // can stand on it as it is.
        m_onColor = repairUnderWhite(m_color) == m_color ? white : QColor(19, 26, 38);
        // paintEvent picks its ink by itself; this keeps the palette's button text in step with
        // what is drawn.
        connect(this, &QAbstractButton::toggled, this, [this](bool on) {
            QPalette p = palette();
            p.setColor(QPalette::ButtonText, on ? m_onColor : OrbelSurface::ink(OrbelSurface::isDark(this)));
            setPalette(p);
        });
        QFont f = font();
        f.setWeight(QFont::DemiBold);
        setFont(f);
    }
    // The width does not depend on the name, so a long one cannot widen the grid; paintEvent
    // shortens it with an ellipsis instead.
    QSize sizeHint() const override { return {140, fontMetrics().height() + 18}; }
    QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = OrbelSurface::isDark(this);
        const bool on = isChecked();
        QPainterPath path;
        // The half-pixel inset centres the one-pixel outline on whole pixels, so it is neither
        // blurred nor cut at the widget's edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        if (on)
            p.fillPath(path, m_color);
        else {
            p.fillPath(path, OrbelSurface::fieldFill(dark));
            p.setPen(QPen(OrbelSurface::outline(dark), 1));
            p.drawPath(path);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRect inner = rect().adjusted(10, 0, -10, 0);
        const int dot = 9;
        const QRect dotRect(rtl ? inner.right() - dot : inner.left(), inner.center().y() - dot / 2, dot, dot);
        // When chosen, the dot has the same colour as the fill behind it, and only the white ring
        // makes it visible.
        p.setPen(on ? QPen(Qt::white, 1) : Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(dotRect);
        const QColor ink = on ? m_onColor : OrbelSurface::ink(dark);
        // Leaves room for the dot on the leading side and, when chosen, for the check mark on the
        // other. In a button 200 wide read left to right, inner runs from 10 to 189, the text
        // starts at 10 + 9 + 8 = 27 and, when chosen, ends at 169, clear of the mark that starts
        // at 175.
        QRect textRect = rtl ? inner.adjusted(on ? 20 : 0, 0, -(dot + 8), 0) : inner.adjusted(dot + 8, 0, on ? -20 : 0, 0);
        p.setPen(ink);
        p.setFont(font());
        p.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
        if (on) {
            const QRect mark(rtl ? inner.left() : inner.right() - 14, inner.center().y() - 7, 14, 14);
            p.drawPixmap(mark, Icons::tinted(QStringLiteral("checkmark.circle.fill"), 14, m_onColor, devicePixelRatioF()));
        }
    }

private:
    QColor m_color;
    QColor m_onColor;
};

} // namespace

// The sheet keeps a reference to the controller, so the controller must outlive it. The final
// refresh() fills in what the changed signal would otherwise bring only at the next change.
RepairStatusSheet::RepairStatusSheet(RepairJobDetailController& controller, QWidget* parent)
    : RepairActionSheet(L10n::t(QStringLiteral("rjd.changeStatus")), controller.job().number, QStringLiteral("arrow.triangle.2.circlepath"),
                        parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("repairStatusSheet"));
    content()->addWidget(caption(L10n::t(QStringLiteral("rjd.pickStage")), body()));

    // Page 0 is the loading row and page 1 the options; refresh() and isLoading() rely on these
    // numbers.
    m_chooser = new QStackedWidget(body());
    m_chooser->setObjectName(QStringLiteral("statusChooser"));
    auto* loading = new QWidget(m_chooser);
    loading->setObjectName(QStringLiteral("statusLoading"));
    auto* lh = new QHBoxLayout(loading);
    lh->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(loading);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(120);
    lh->addWidget(bar);
    auto* loadingText = new QLabel(L10n::t(QStringLiteral("rjd.loadingStatuses")), loading);
    loadingText->setObjectName(QStringLiteral("statusLoadingText"));
    lh->addWidget(loadingText);
    lh->addStretch(1);
    m_chooser->addWidget(loading);

    auto* options = new QWidget(m_chooser);
    auto* ov = new QVBoxLayout(options);
    ov->setContentsMargins(0, 0, 0, 0);
    ov->setSpacing(10);
    m_select = new OrbelSelect(L10n::t(QStringLiteral("rjd.sheetStatus")), {}, QStringLiteral("flag"), true, options);
    m_select->setObjectName(QStringLiteral("statusSelect"));
    // A value that holds no number converts to 0, which refresh() shows as nothing selected.
    connect(m_select, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& value) { m_controller.setStatusID(value.toLongLong()); });
    ov->addWidget(m_select);
    auto* scroll = new QScrollArea(options);
    scroll->setObjectName(QStringLiteral("statusGroupsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Beyond this height the stages scroll, so a long list does not push the note and the buttons
    // off the sheet.
    scroll->setMaximumHeight(220);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_groups = new QWidget(scroll);
    m_groups->setObjectName(QStringLiteral("statusGroups"));
    // The constructor installs the layout on m_groups. rebuildGroups casts it back with
    // static_cast, so it has to stay a QVBoxLayout.
    new QVBoxLayout(m_groups);
    m_groups->layout()->setContentsMargins(0, 0, 0, 0);
    m_groups->layout()->setSpacing(10);
    scroll->setWidget(m_groups);
    ov->addWidget(scroll);
    m_chooser->addWidget(options);
    content()->addWidget(m_chooser);

    content()->addWidget(caption(L10n::t(QStringLiteral("rjd.updateNote")), body()));
    m_note = new QPlainTextEdit(body());
    m_note->setObjectName(QStringLiteral("statusNote"));
    m_note->setMinimumHeight(88);
    m_note->setMaximumHeight(120);
    // Filled before the signal is connected, so the starting text is not written back to the
    // controller. After this the note flows one way, from editor to controller; refresh() never
    // sets the text, which would throw the cursor back while the user types.
    m_note->setPlainText(m_controller.note());
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] { m_controller.setNote(m_note->toPlainText()); });
    content()->addWidget(m_note);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // Cancelling only lowers the controller's flag; the handler does not close the sheet itself.
    auto* cancel = repairPayButton(L10n::t(QStringLiteral("common.cancel")), QStringLiteral("xmark"), repairUnderWhite(QColor(128, 134, 145)), true,
                                   [this] { m_controller.setShowStatus(false); }, body());
    cancel->setObjectName(QStringLiteral("statusCancel"));
    buttons->addWidget(cancel);
    // The button starts the save and waits for nothing: progress and errors reach the sheet
    // through changed and refresh().
    m_save = repairPayButton(L10n::t(QStringLiteral("rjd.saveStatus")), QStringLiteral("checkmark"), repairUnderWhite(QColor::fromRgbF(0.38f, 0.34f, 0.88f)),
                             false, [this] { m_controller.saveStatus(); }, body());
    m_save->setObjectName(QStringLiteral("statusSave"));
    buttons->addWidget(m_save);
    content()->addLayout(buttons);

    connect(&m_controller, &RepairJobDetailController::changed, this, &RepairStatusSheet::refresh);
    refresh();
}

// Read from the visible page, which refresh() chooses by whether there are stages, so an empty
// list counts as loading.
bool RepairStatusSheet::isLoading() const
{
    return m_chooser->currentIndex() == 0;
}

// The controller's flag is lowered first, so it does not still say the sheet is shown after a
// dismissal that did not come from the controller.
void RepairStatusSheet::reject()
{
    m_controller.setShowStatus(false);
    RepairActionSheet::reject();
}

// Empties the column and builds both groups from the controller's current lists. m_stages is
// cleared along with it, because refresh() walks that list and must not reach buttons that were
// taken out.
void RepairStatusSheet::rebuildGroups()
{
    auto* column = static_cast<QVBoxLayout*>(m_groups->layout());
    RepairJobCards::discard(column);
    m_stages.clear();
    // The order here is also the order of m_stages, which stageButtons() promises to its callers.
    // A group with no stages is skipped along with its title.
    const std::pair<QString, QList<RepairOption>> groups[] = {
        {L10n::t(QStringLiteral("rjd.inProgress")), m_controller.inProgressStatuses()},
        {L10n::t(QStringLiteral("rjd.finished")), m_controller.finishedStatuses()}};
    for (const auto& [title, items] : groups) {
        if (items.isEmpty())
            continue;
        auto* group = new QWidget(m_groups);
        auto* gv = new QVBoxLayout(group);
        gv->setContentsMargins(0, 0, 0, 0);
        gv->setSpacing(6);
        gv->addWidget(caption(title.toUpper(), group));
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        for (int i = 0; i < items.size(); ++i) {
            const RepairOption option = items.at(i);
            auto* button = new StageButton(option, group);
            button->setObjectName(QStringLiteral("stage_") + QString::number(option.id));
            // The id is captured by value because option ends with this pass of the loop. The
            // signal is clicked, so refresh() can check buttons without calling back into the
            // controller.
            connect(button, &QAbstractButton::clicked, this, [this, id = option.id] { m_controller.setStatusID(id); });
            // refresh() finds the chosen button by this property, since the list holds plain
            // QAbstractButton pointers.
            button->setProperty("statusId", option.id);
            // Fills two columns row by row: items 0, 1 and 2 land at (0,0), (0,1) and (1,0).
            grid->addWidget(button, i / 2, i % 2);
            m_stages.append(button);
        }
        // Equal stretch keeps both columns the same width whatever the names are.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        gv->addLayout(grid);
        column->addWidget(group);
    }
    // Takes up the spare height, so the groups stay together at the top.
    column->addStretch(1);
}

// Runs at each change of the controller and may be repeated freely. The list is handled first,
// because the selection and the checked button can only be set on choices that already exist.
void RepairStatusSheet::refresh()
{
    setError(m_controller.error().value_or(QString()));
    const QList<RepairOption> options = m_controller.statuses();
    QList<qint64> ids;
    for (const RepairOption& option : options)
        ids.append(option.id);
    // Rebuilding on each change would replace the buttons while the user works with them. The ids
    // and their order are compared, not the names. m_shownIds starts empty, so an empty first list
    // builds nothing and the loading page stays.
    if (ids != m_shownIds) {
        m_shownIds = ids;
        OrbelSelectChoices choices;
        for (const RepairOption& option : options)
            choices.append(OrbelSelectChoice{QVariant(option.id), option.name, std::nullopt});
        m_select->setChoices(choices);
        rebuildGroups();
    }
    m_chooser->setCurrentIndex(options.isEmpty() ? 0 : 1);
    // An id of 0 or less means no stage, passed to the select as an invalid QVariant.
    m_select->setSelection(m_controller.statusID() > 0 ? QVariant(m_controller.statusID()) : QVariant());
    // No button group makes the stages exclusive; this loop is what unchecks the former one when
    // another is chosen.
    for (QAbstractButton* stage : m_stages)
        stage->setChecked(stage->property("statusId").toLongLong() == m_controller.statusID());
    m_save->setText(m_controller.busy() ? L10n::t(QStringLiteral("common.saving")) : L10n::t(QStringLiteral("rjd.saveStatus")));
    m_save->setEnabled(m_controller.canSaveStatus());
    // The note is locked while a save runs, so its text cannot move on from what is being saved.
    m_note->setReadOnly(m_controller.busy());
}
