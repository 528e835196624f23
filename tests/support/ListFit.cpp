/*
 * Looks through the widgets under a root for columns of rows or cards that don't fit their width,
 * and describes each problem as a ScreenFinding. sidewaysLists picks the candidates and passes
 * list views to checkListView and scroll areas to checkScrollArea; both start with checkBar and
 * append to the same list. Geometry is read as it stands, so the widgets must be shown and laid
 * out before the call.
 */
#include "support/ListFit.h"

#include <QAbstractItemModel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>

namespace orbel::test {

namespace {

QString listName(const QWidget* list)
{
    return QString::fromLatin1(list->metaObject()->className()) + u' ' + list->objectName();
}

QString span(const QRect& inside, int width)
{
    // QRect::right() is the last pixel inside, so 1 is added to print the end as exclusive: left 0
    // and width 300 read as "0..300".
    return QStringLiteral("%1..%2 in a viewport 0..%3").arg(inside.left()).arg(inside.right() + 1).arg(width);
}

// The innermost widget that asks for more width than the others: what holds
// the content wide, named for whoever reads the finding.
QString widest(const QWidget* content)
{
    const QWidget* most = nullptr;
    int mostWidth = 0;
    for (const QWidget* w : content->findChildren<QWidget*>()) {
        const int needs = qMax(w->minimumSizeHint().width(), w->minimumWidth());
        // With >= a child that needs as much as its parent replaces it, because findChildren lists
        // a parent before its children.
        if (w->isVisibleTo(content) && needs >= mostWidth) {
            most = w;
            mostWidth = needs;
        }
    }
    return most ? QStringLiteral(", held by %1 \"%2\" (%3 px)")
                      .arg(listName(most), most->property("text").toString().left(40))
                      .arg(mostWidth)
                : QString();
}

// A horizontal bar that can move, shown or not: the rows are wider than the
// column either way.
void checkBar(const QAbstractScrollArea* area, QList<ScreenFinding>& found)
{
    const QScrollBar* bar = area->horizontalScrollBar();
    if (bar->maximum() > 0 || bar->isVisible())
        found.append({listName(area), QStringLiteral("scrolls sideways by %1 px").arg(bar->maximum())});
}

void checkListView(const QListView* list, QList<ScreenFinding>& found)
{
    checkBar(list, found);
    const QAbstractItemModel* model = list->model();
    const int width = list->viewport()->width();
    for (int row = 0; model && row < model->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, list->modelColumn(), list->rootIndex());
        const QRect rect = list->visualRect(index);
        // Only rows in view at the current scroll position are judged; visualRect has nothing
        // useful for hidden ones.
        if (list->isRowHidden(row) || !rect.isValid() || !list->viewport()->rect().intersects(rect))
            continue;
        // A viewport 300 px wide covers pixels 0 to 299, so a right edge of 299 fits and 300 is
        // one pixel too far.
        if (rect.left() < 0 || rect.right() >= width) {
            found.append({listName(list), QStringLiteral("row %1 at %2").arg(row).arg(span(rect, width))});
            break; // one row tells it
        }
    }
}

void checkScrollArea(const QScrollArea* area, QList<ScreenFinding>& found)
{
    const QWidget* content = area->widget();
    if (!content || !content->isVisible())
        return;
    checkBar(area, found);
    const int width = area->viewport()->width();
    const QRect placed = content->geometry();
    // Content that sticks out itself ends the check here, so its cards don't add findings with the
    // same cause.
    if (placed.left() < 0 || placed.right() >= width) {
        found.append({listName(area), QStringLiteral("its content at %1%2").arg(span(placed, width), widest(content))});
        return;
    }
    for (const QWidget* card : content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!card->isVisibleTo(content))
            continue;
        // A card's geometry is relative to the content. Adding the content's corner gives viewport
        // coordinates, which can be compared with the width.
        const QRect at = card->geometry().translated(placed.topLeft());
        if (at.left() < 0 || at.right() >= width) {
            found.append({listName(area) + QStringLiteral(" > ") + listName(card), span(at, width)});
            break;
        }
    }
}

} // namespace

QList<ScreenFinding> sidewaysLists(QWidget* root)
{
    QList<ScreenFinding> found;
    for (const QListView* list : root->findChildren<QListView*>()) {
        // Icon mode, sideways flow and wrapping lay items out next to each other, so the rule of
        // one row per line doesn't apply to them.
        if (list->isVisibleTo(root) && list->isVisible() && list->viewMode() == QListView::ListMode
            && list->flow() == QListView::TopToBottom && !list->isWrapping())
            checkListView(list, found);
    }
    // A scroll area that scrolls up and down: a column of cards. Strips that
    // only scroll sideways (no vertical bar ever) are left to themselves.
    for (const QScrollArea* area : root->findChildren<QScrollArea*>()) {
        if (area->isVisibleTo(root) && area->isVisible() && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
            && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOn)
            checkScrollArea(area, found);
    }
    return found;
}

} // namespace orbel::test
