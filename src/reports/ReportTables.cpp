// The profit report and the plain report grid: tables in painted cards.
#include "ReportDashboards.h"
#include "ReportDashboards_p.h"

#include "ReportGridModel.h"
#include "ReportParsing.h"
#include "ui/Contrast.h"
#include "ui/L10n.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ReportDashboards {

using namespace detail;

namespace {

// A table in a rounded, stroked card; the table's own fill is the card's.
QWidget* framedTable(QTableView* view, bool dark, double radius, QWidget* parent)
{
    // The frame's name is built from the view's, so callers must name the view before passing it
    // in.
    ReportSurface* frame = card(view->objectName() + QStringLiteral("Frame"), reportCard(dark), reportStroke(dark),
                                int(radius), parent);
    auto* inner = new QVBoxLayout(frame);
    // Clear of the rounded corners at the bottom; the header rounds its own.
    inner->setContentsMargins(1, 1, 1, int(radius / 2));
    view->setParent(frame);
    view->setFrameShape(QFrame::NoFrame);
    QPalette palette = view->palette();
    // An item view fills its viewport with the Base colour, so this makes the empty area below the
    // last row match the card.
    palette.setColor(QPalette::Base, reportCard(dark));
    view->setPalette(palette);
    inner->addWidget(view);
    return frame;
}

// The grid's rows: the model's fill, a hairline under each row, the text
// 10 px in from both sides, elided.
class GridDelegate : public QStyledItemDelegate
{
public:
    GridDelegate(const QColor& line, QObject* parent) : QStyledItemDelegate(parent), m_line(line) {}

    // Paints the whole cell without calling the base class, so selection, hover, focus and icons
    // do not show. The order matters: the model's fill goes first, since it would otherwise cover
    // the hairline and the text.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect box = option.rect;
        const QVariant fill = index.data(Qt::BackgroundRole);
        if (fill.canConvert<QBrush>())
            painter->fillRect(box, fill.value<QBrush>());
        // QRect::bottom() is the last pixel row inside the cell, so the line needs no extra
        // height. The text area below gives up that same row.
        painter->fillRect(QRect(box.left(), box.bottom(), box.width(), 1), m_line);
        const QVariant font = index.data(Qt::FontRole);
        const QFont shownFont = font.isValid() ? font.value<QFont>() : option.font;
        const QVariant ink = index.data(Qt::ForegroundRole);
        const QRect area = box.adjusted(10, 0, -10, -1);
        const QString shown =
            QFontMetrics(shownFont).elidedText(index.data(Qt::DisplayRole).toString(), option.textElideMode, area.width());
        const auto alignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        painter->save();
        painter->setFont(shownFont);
        painter->setPen(ink.canConvert<QBrush>() ? ink.value<QBrush>().color() : option.palette.text().color());
        // visualAlignment swaps left and right in a right-to-left layout, so the model can give
        // one alignment for both directions.
        painter->drawText(area, int(QStyle::visualAlignment(option.direction, alignment)), shown);
        painter->restore();
    }

private:
    QColor m_line;
};

// The grid's header: a soft fill rounded at the top with the card, titles
// 10 px in from every side, elided.
class GridHeader : public QHeaderView
{
public:
    GridHeader(const QColor& fill, const QColor& ink, double radius, QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent), m_fill(fill), m_ink(ink), m_radius(radius)
    {
    }

protected:
    // Runs once per column but clips to a shape spanning the whole header, so only sections
    // reaching the header's outer corners are rounded.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        painter->save();
        QPainterPath rounded;
        // The shape is made taller by the radius to push its lower corners out of view. With a
        // radius of 15 and a header 40 high it is 55 high, and its lower curves begin at 40,
        // leaving the bottom edge square.
        rounded.addRoundedRect(QRectF(viewport()->rect()).adjusted(0, 0, 0, m_radius), m_radius, m_radius);
        // Intersecting keeps the clip the painter already has, where replacing it could let a
        // section paint outside the area being redrawn.
        painter->setClipPath(rounded, Qt::IntersectClip);
        painter->fillRect(rect, m_fill);
        const QAbstractItemModel* source = model();
        const QVariant font = source->headerData(logicalIndex, orientation(), Qt::FontRole);
        const QFont shownFont = font.isValid() ? font.value<QFont>() : this->font();
        const QRect area = rect.adjusted(10, 0, -10, 0);
        const QString shown = QFontMetrics(shownFont).elidedText(
            source->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString(), Qt::ElideRight, area.width());
        const auto alignment =
            Qt::Alignment(source->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole).toInt());
        painter->setFont(shownFont);
        painter->setPen(m_ink);
        painter->drawText(area, int(QStyle::visualAlignment(layoutDirection(), alignment)), shown);
        painter->restore();
    }

    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        const QVariant font = model()->headerData(logicalIndex, orientation(), Qt::FontRole);
        // Replaces the base height but keeps its width. The 20 is 10 px above and below the title,
        // so a font 16 px high gives a header of 36. It measures the same model font that
        // paintSection draws with.
        size.setHeight(QFontMetrics(font.isValid() ? font.value<QFont>() : this->font()).height() + 20);
        return size;
    }

private:
    QColor m_fill;
    QColor m_ink;
    double m_radius;
};

// Copies the breakdown into a ReportTable so that ReportGridModel can show it. The first two
// columns are text; the rest are marked as money, and their cells go through formatBreakdownNumber
// beforehand, with a flag for the last column.
QWidget* breakdownTable(const ReportBreakdown& breakdown, bool dark, QWidget* parent)
{
    ReportTable shown;
    const int k = int(breakdown.columns.size());
    shown.columns = breakdown.columns;
    for (const QStringList& row : breakdown.rows) {
        QStringList cells;
        // The headings decide the width of a row. With five columns, a row of three cells gets a
        // dash in the last two, and cells beyond the fifth are dropped.
        for (int c = 0; c < k; ++c) {
            QString cell = c < row.size() ? row.at(c) : QStringLiteral("\u2014");
            if (c >= 2)
                cell = formatBreakdownNumber(cell, c == k - 1);
            cells << cell;
        }
        shown.rows << cells;
    }
    for (int c = 0; c < k; ++c)
        shown.kinds << (c >= 2 ? ReportCellKind::money : ReportCellKind::text);
    auto* view = new QTableView(parent);
    view->setObjectName(QStringLiteral("reportBreakdownTable"));
    auto* model = new ReportGridModel(view);
    model->setDark(dark);
    model->setTable(shown);
    view->setModel(model);
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setWordWrap(false);
    for (int c = 0; c < k; ++c)
        view->setColumnWidth(c, (c == 0 ? 240 : c == 1 ? 150 : 135) + 20);
    // Hidden headers still control row height, so this applies although the vertical header is not
    // shown.
    view->verticalHeader()->setDefaultSectionSize(34);
    // Allows 34 per row and 40 for the header: 5 rows ask for 210, and from 12 rows on the minimum
    // stays at 420 and the rest scrolls.
    view->setMinimumHeight(std::min(420, 40 + 34 * int(shown.rows.size())));
    return framedTable(view, dark, 11, parent);
}

} // namespace

// Stacks the key figures, one collapsible card per section and, if there are breakdowns, a card
// where chips choose the table shown. The choice lives in the caller's selectedBreakdownID, which
// must not be null when there are breakdowns. Chip clicks read and write it later, so it must also
// outlive the returned widget.
QWidget* profitReport(const ReportTable& table, bool dark, int width, QString* selectedBreakdownID, QWidget* parent)
{
    auto* root = new QWidget(parent);
    root->setObjectName(QStringLiteral("reportProfit"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(metricDashboard(table, dark, width, root));

    for (const ReportSection& section : table.sections) {
        QFrame* frame = card(QStringLiteral("reportSection"), reportCard(dark), reportStroke(dark), 16, root);
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(18, 18, 18, 18);
        auto* header = new QToolButton(frame);
        header->setObjectName(QStringLiteral("reportSectionHeader"));
        header->setText(section.title);
        header->setCheckable(true);
        header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        const QString symbol = section.id == QLatin1String("income")  ? QStringLiteral("arrow.up.right.circle.fill")
                               : section.id == QLatin1String("costs") ? QStringLiteral("arrow.down.right.circle.fill")
                                                                      : QStringLiteral("doc.text.fill");
        header->setIcon(QIcon(Icons::tinted(symbol, 16, reportInk(dark), frame->devicePixelRatioF())));
        header->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; font-weight: 600; }")
                                  .arg(css(reportInk(dark))));
        inner->addWidget(header);
        auto* content = new QWidget(frame);
        // Starts closed to match the unchecked header button; toggling the button then shows or
        // hides the rows, so the two states must begin in step.
        content->setVisible(false);
        auto* rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 12, 0, 0);
        rows->setSpacing(0);
        const double scale = sectionScale(section);
        const QColor barColor = section.id == QLatin1String("costs") ? QColor(255, 149, 0) : OrbelSurface::accent();
        for (qsizetype p = 0; p < section.metrics.size(); ++p) {
            const ReportMetric& m = section.metrics.at(p);
            auto* line = new QHBoxLayout();
            line->setContentsMargins(0, 9, 0, 7);
            line->addWidget(text(m.label, content, reportInk(dark), 10, p == 0 ? QFont::DemiBold : QFont::Normal));
            line->addStretch();
            line->addWidget(text(m.displayValue, content, reportInk(dark), 10, QFont::Bold));
            rows->addLayout(line);
            // The absolute value lets a loss have a bar as long as a gain of the same size: with a
            // scale of 200, both -50 and 50 give 0.25. The sign shows only in the text above.
            rows->addWidget(new Bar(std::fabs(m.value) / scale, 2, 4, alpha(barColor, 0.55), alpha(primary(dark), 0.05),
                                    content));
            rows->addSpacing(9);
            // Dividers go between metrics and not after the last, so three metrics get two.
            if (p < section.metrics.size() - 1) {
                auto* divider = new QFrame(content);
                divider->setFrameShape(QFrame::HLine);
                setTextColor(divider, alpha(reportStroke(dark), 0.45));
                rows->addWidget(divider);
            }
        }
        inner->addWidget(content);
        QObject::connect(header, &QToolButton::toggled, content, &QWidget::setVisible);
        column->addWidget(frame);
    }

    if (!table.breakdowns.isEmpty()) {
        QFrame* panel = card(QStringLiteral("reportBreakdowns"), reportCard(dark), reportStroke(dark), 18, root);
        auto* inner = new QVBoxLayout(panel);
        inner->setContentsMargins(18, 18, 18, 18);
        inner->setSpacing(14);
        inner->addWidget(text(L10n::t(QStringLiteral("rpt.d.profitDetail")), panel, reportInk(dark), 14, QFont::Bold));
        inner->addWidget(text(L10n::t(QStringLiteral("rpt.d.profitHint")), panel,
                              secondary(dark), 9));
        auto* chips = new QHBoxLayout();
        chips->setSpacing(7);
        inner->addLayout(chips);
        auto* host = new QVBoxLayout();
        inner->addLayout(host);
        // A copy for the click handlers, which run after this function has returned and cannot
        // rely on the table reference. QList shares its data, so the copy is cheap.
        const QList<ReportBreakdown> breakdowns = table.breakdowns;
        QList<QPushButton*> buttons;
        // Shows the picked breakdown and marks its chip.
        const auto render = [breakdowns, selectedBreakdownID, host, panel, dark](const QList<QPushButton*>& all) {
            // Looked up again on each call, because the chip handler changes the id through the
            // pointer. A negative index means there is nothing to show: the host stays empty and
            // no chip is marked.
            const int picked = selectedBreakdown(breakdowns, *selectedBreakdownID);
            // takeAt hands over the layout item, and deleting that item does not delete its
            // widget, so both are deleted, the widget first while the item can still name it. The
            // chips are in a separate layout and survive a redraw started by their own click.
            while (QLayoutItem* item = host->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            if (picked >= 0)
                host->addWidget(breakdownTable(breakdowns.at(picked), dark, panel));
            for (qsizetype i = 0; i < all.size(); ++i) {
                const bool on = int(i) == picked;
                all.at(i)->setStyleSheet(
                    QStringLiteral("QPushButton { border: none; border-radius: 13px; padding: 6px 13px; font-weight: 600;"
                                   " color: %1; background: %2; }")
                        .arg(css(on ? QColor(Qt::white) : reportInk(dark)),
                             css(on ? OrbelSurface::accent() : alpha(primary(dark), 0.05))));
                // A click toggles a checkable button by itself. Setting the state here unchecks
                // the previous chip, and keeps the current one checked when it is clicked again.
                all.at(i)->setChecked(on);
            }
        };
        for (const ReportBreakdown& breakdown : breakdowns) {
            auto* chip = new QPushButton(breakdown.title, panel);
            chip->setObjectName(QStringLiteral("reportChip_") + breakdown.id);
            chip->setCheckable(true);
            chip->setFlat(true);
            chips->addWidget(chip);
            buttons << chip;
        }
        chips->addStretch();
        // A second loop, because each handler captures the button list by value. Connected during
        // creation, the first chip's handler would know only itself and could not restyle the
        // others.
        for (QPushButton* chip : buttons) {
            // The id is what follows the prefix in the object name, so the prefix here must stay
            // the same as the one set on creation.
            const QString id = chip->objectName().mid(QStringLiteral("reportChip_").size());
            // With the panel as context, the connection ends when the panel is destroyed, along
            // with the host layout and chips the handler uses.
            QObject::connect(chip, &QPushButton::clicked, panel, [render, buttons, selectedBreakdownID, id] {
                *selectedBreakdownID = id;
                // Comes after the id is stored, since render reads the choice through that
                // pointer.
                render(buttons);
            });
        }
        // The first pass fills the host and styles the chips, which have no look of their own
        // until then.
        render(buttons);
        column->addWidget(panel);
    }
    return root;
}

// Builds a heading with the record count above a framed, read-only table. The table's minimum
// height is 44 plus 38 per row, held between 120 and 560: one row gives 120 instead of 82, ten
// give 424, and fourteen or more give 560.
QWidget* reportGrid(const ReportTable& table, bool dark, QWidget* parent)
{
    QFrame* frame = card(QStringLiteral("reportGrid"), reportCard(dark), Qt::transparent, 0, parent, 0);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 14);
    column->setSpacing(0);
    auto* heading = new QHBoxLayout();
    heading->setContentsMargins(16, 14, 16, 10);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(text(L10n::t(QStringLiteral("rpt.d.detail")), frame, reportInk(dark), 11, QFont::DemiBold));
    QLabel* count = text(recordCountText(int(table.rows.size())), frame, secondary(dark), 9);
    count->setObjectName(QStringLiteral("reportRecordCount"));
    titles->addWidget(count);
    heading->addLayout(titles);
    heading->addStretch();
    heading->addWidget(icon(QStringLiteral("checkmark.shield.fill"), 12, OrbelSurface::accent(), frame));
    heading->addWidget(text(L10n::t(QStringLiteral("rpt.d.server")), frame, OrbelSurface::accent(), 9, QFont::DemiBold));
    column->addLayout(heading);

    auto* view = new QTableView(frame);
    view->setObjectName(QStringLiteral("reportGridTable"));
    // Installed before the header settings below, which would otherwise go to the default header
    // it replaces. Its radius is 1 less than the card's 16, because framedTable sets the view 1 px
    // in and the two curves then run parallel.
    view->setHorizontalHeader(new GridHeader(OrbelSurface::accentSoft(), secondary(dark), 15, view));
    // A view does not take ownership of its delegate, so the view is passed as parent to have it
    // deleted with the table.
    view->setItemDelegate(new GridDelegate(alpha(reportStroke(dark), 0.25), view));
    // Row sizes before the rows: set afterwards, each row's resize is announced.
    view->verticalHeader()->hide();
    // Fixed rows share one height and cannot be dragged, so no row is measured by its contents.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(38);
    auto* model = new ReportGridModel(view);
    model->setDark(dark);
    model->setTable(table);
    view->setModel(model);
    // Keeps the columns at the widths set below: the user cannot drag them, and the last one does
    // not grow to fill spare room.
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setStretchLastSection(false);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    // Keeps the table out of the tab order and keeps clicks from giving it keyboard focus. With
    // selection off as well, it only displays and scrolls.
    view->setFocusPolicy(Qt::NoFocus);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The computed widths are for the text alone. The added 20 matches the 10 px that delegate and
    // header leave on both sides: 130.6 rounds to 131 and gives a column of 151, with 131 left for
    // text.
    const QList<double> widths = finalWidths(table);
    for (qsizetype c = 0; c < widths.size(); ++c)
        view->setColumnWidth(int(c), int(std::lround(widths.at(c))) + 20);
    // Tall enough for a screenful of rows; the table scrolls inside.
    view->setMinimumHeight(std::clamp(44 + 38 * int(table.rows.size()), 120, 560));
    auto* inset = new QHBoxLayout();
    inset->setContentsMargins(14, 0, 14, 0);
    inset->addWidget(framedTable(view, dark, 16, frame));
    column->addLayout(inset);
    return frame;
}

} // namespace ReportDashboards
