/*
 * Draws the inspection part of a repair's paper from the record it is given. Checklist rows are
 * split by their state into marked and unmarked ones, and m_showAllInspection decides whether the
 * grid shows the marked rows or all of them. The toggle flips that flag and asks for a rebuild,
 * which makes the whole document anew and so comes back here with the new value. The finished card
 * is returned rather than laid out, so the caller adds it to the paper.
 */
#include "sales/InvoicePaperView.h"

#include "sales/InvoicePaperLook_p.h"

#include "printing/InvoicePrintTemplate.h"
#include "ui/Icons.h"
#include "ui/L10n.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace invoicepaper;

// A repair order's inspection: the checklist's marked items (all of them on
// request) and the reported defects.
QWidget* InvoicePaperView::buildRepairBlock(const QJsonObject& source, QWidget* paper)
{
    const Palette colors{OrbelSurface::isDark(this)};
    const QList<InvoicePrintTemplate::ChecklistRow> items = InvoicePrintTemplate::parseRepairChecklist(source);
    const QStringList defects = InvoicePrintTemplate::decodeRepairNotes(source.value(QStringLiteral("repair_defects")));
    // Null tells buildPaper to add nothing, so a repair with neither checklist nor defects gets no
    // empty frame.
    if (items.isEmpty() && defects.isEmpty())
        return nullptr;
    QList<InvoicePrintTemplate::ChecklistRow> marked;
    QList<InvoicePrintTemplate::ChecklistRow> rest;
    // Only "yes" and "no" count as marked. Any other state, an empty one included, goes to the
    // rest, and both lists keep the checklist's order.
    for (const auto& item : items)
        (item.state == QLatin1String("yes") || item.state == QLatin1String("no") ? marked : rest).append(item);
    // Showing everything uses the untouched list, so marked rows stay in their own places instead
    // of moving to the front.
    const QList<InvoicePrintTemplate::ChecklistRow>& shown = m_showAllInspection ? items : marked;

    QWidget* block = card(paper, QStringLiteral("repairBlock"), QColor(0, 0, 0, 0), 12, colors.border());
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(plain(l10n("paper.inspection"), block, {}, 1.0, QFont::DemiBold));
    header->addStretch(1);
    // With nothing unmarked both views would be the same, so there is no toggle.
    if (!rest.isEmpty()) {
        auto* toggle = new QPushButton(block);
        toggle->setObjectName(QStringLiteral("repairToggle"));
        toggle->setFlat(true);
        toggle->setCursor(Qt::PointingHandCursor);
        // The count is of the rows being held back: 7 items with 2 marked give 5.
        toggle->setText(m_showAllInspection ? l10n("paper.hideUnmarked") : L10n::count(QStringLiteral("paper.unmarked"), rest.size()));
        toggle->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;font-weight:600;}").arg(readable(OrbelSurface::accent(), colors.paper()).name()));
        connect(toggle, &QPushButton::clicked, this, [this] {
            m_showAllInspection = !m_showAllInspection;
            // Queued because rebuild takes apart the document holding this very button; it must
            // run after the click has been handled. The flag lives in the view, so it outlasts the
            // widgets.
            QMetaObject::invokeMethod(this, &InvoicePaperView::rebuild, Qt::QueuedConnection);
        });
        header->addWidget(toggle);
    }
    column->addLayout(header);
    // This also appears when there is no checklist at all and only defects were reported.
    if (marked.isEmpty() && !m_showAllInspection) {
        QLabel* hint = plain(l10n("paper.noneMarked"), block, colors.secondary(), 0.85);
        hint->setObjectName(QStringLiteral("repairHint"));
        hint->setWordWrap(true);
        column->addWidget(hint);
    }
    if (!shown.isEmpty()) {
        auto* grid = new QGridLayout;
        grid->setSpacing(8);
        const int columns = 3;
        for (int i = 0; i < shown.size(); ++i) {
            const auto& item = shown.at(i);
            const bool yes = item.state == QLatin1String("yes");
            const bool no = item.state == QLatin1String("no");
            QWidget* cell = card(block, QStringLiteral("repairCell"), colors.panel(0.55, 0.55), 8);
            // The panel colour is partly transparent, so contrast is measured against what it
            // becomes over the paper.
            const QColor cellGround = Contrast::over(colors.panel(0.55, 0.55), colors.paper());
            cell->setMinimumWidth(160);
            auto* r = new QHBoxLayout(cell);
            r->setContentsMargins(8, 8, 8, 8);
            r->setSpacing(6);
            auto* mark = new QLabel(cell);
            mark->setPixmap(Icons::tinted(yes ? QStringLiteral("checkmark.circle.fill") : no ? QStringLiteral("xmark.circle.fill")
                                                                                             : QStringLiteral("minus.circle"),
                                          14, readable(yes ? kSettled : no ? kRed : colors.secondary(), cellGround, Contrast::kLarge + 0.3),
                                          devicePixelRatioF()));
            r->addWidget(mark);
            r->addWidget(plain(item.name, cell, {}, 0.85));
            r->addStretch(1);
            QLabel* word = plain(l10n(yes ? "paper.ok" : no ? "paper.fault" : "rw.na"), cell,
                                 colors.secondary(), 0.75, QFont::Bold);
            word->setObjectName(QStringLiteral("repairWord"));
            r->addWidget(word);
            // Cells fill row by row: with 3 columns, item 4 lands in row 1, column 1.
            grid->addWidget(cell, i / columns, i % columns);
        }
        column->addLayout(grid);
    }
    if (!defects.isEmpty()) {
        QWidget* box = card(block, QStringLiteral("repairDefects"), OrbelSurface::withOpacity(kRed, 0.08), 8);
        auto* c = new QVBoxLayout(box);
        c->setContentsMargins(10, 10, 10, 10);
        c->setSpacing(4);
        // The heading is the same red as its box, so it is adjusted against the faint red that the
        // box makes over the paper.
        c->addWidget(plain(l10n("paper.defects"), box, readable(kRed, Contrast::over(OrbelSurface::withOpacity(kRed, 0.08), colors.paper())),
                           0.85, QFont::Bold));
        for (const QString& defect : defects) {
            QLabel* line = plain(QStringLiteral("• ") + defect, box);
            line->setObjectName(QStringLiteral("repairDefect"));
            line->setWordWrap(true);
            c->addWidget(line);
        }
        column->addWidget(box);
    }
    return block;
}
