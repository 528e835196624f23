#include "SheetPresenter.h"

#include "AppAppearance.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QPainter>

namespace {

// Places one dialog each time it shows, and keeps the dim under it.
class DialogPlacer : public QObject {
public:
    explicit DialogPlacer(QDialog* sheet)
        : QObject(sheet)
        , m_sheet(sheet)
    {
        sheet->installEventFilter(this);
    }

    ~DialogPlacer() override
    {
        if (m_backdrop)
            m_backdrop->deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_sheet) {
            switch (event->type()) {
            case QEvent::Show:
                shown();
                break;
            case QEvent::Hide:
                if (m_backdrop)
                    m_backdrop->hide();
                break;
            case QEvent::Resize:
                // A dialog that sizes itself while showing (a message box)
                // stays centred.
                if (m_sheet->isVisible())
                    centre();
                break;
            default:
                break;
            }
        } else if (watched == m_window && event->type() == QEvent::Resize && m_sheet->isVisible()) {
            fit();
        }
        return false;
    }

private:
    void shown()
    {
        QWidget* owner = m_sheet->parentWidget();
        if (!owner)
            return;
        QWidget* window = SheetPresenter::hostWindow(owner);
        if (window != m_window) {
            if (m_window)
                m_window->removeEventFilter(this);
            m_window = window;
            m_window->installEventFilter(this);
            if (m_backdrop)
                m_backdrop->deleteLater();
        }
        if (!m_backdrop)
            m_backdrop = new SheetBackdrop(owner);
        m_backdrop->present();
        if (!m_measured) {
            m_measured = true;
            m_min = m_sheet->minimumSize();
            m_max = m_sheet->maximumSize();
            m_wanted = m_sheet->size();
        }
        fit();
    }

    QRect area() const
    {
        const QRect content = SheetPresenter::contentArea(m_window);
        return QRect(m_window->mapToGlobal(content.topLeft()), content.size())
            .adjusted(SheetPresenter::kMargin, SheetPresenter::kMargin, -SheetPresenter::kMargin, -SheetPresenter::kMargin);
    }

    // Sizes the sheet to the area (its minimum gives way; what it holds
    // scrolls) and centres it.
    void fit()
    {
        if (!m_window)
            return;
        const QSize limit = area().size().expandedTo(QSize(1, 1));
        m_sheet->setMinimumSize(m_min.boundedTo(limit));
        m_sheet->setMaximumSize(m_max.boundedTo(limit));
        m_sheet->resize(m_wanted.boundedTo(limit).expandedTo(m_sheet->minimumSize()));
        centre();
    }

    void centre()
    {
        if (!m_window)
            return;
        const QRect inside = area();
        QRect placed(QPoint(), m_sheet->frameGeometry().size().boundedTo(inside.size()));
        placed.moveCenter(inside.center());
        const QPoint offset = m_sheet->geometry().topLeft() - m_sheet->frameGeometry().topLeft();
        if (m_sheet->geometry().topLeft() != placed.topLeft() + offset)
            m_sheet->move(placed.topLeft());
    }

    QDialog* m_sheet;
    QPointer<QWidget> m_window;
    QPointer<SheetBackdrop> m_backdrop;
    bool m_measured = false;
    QSize m_min;
    QSize m_max;
    QSize m_wanted;
};

} // namespace

namespace SheetPresenter {

QRect contentArea(const QWidget* window)
{
    if (const auto* main = qobject_cast<const QMainWindow*>(window)) {
        if (const QWidget* central = main->centralWidget())
            return central->geometry();
    }
    return window ? window->rect() : QRect();
}

QWidget* hostWindow(QWidget* owner)
{
    QWidget* window = owner ? owner->window() : nullptr;
    while (qobject_cast<QDialog*>(window) && window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}

void present(QDialog* sheet)
{
    static const char* const placed = "orbelSheetPlaced";
    if (!sheet || sheet->property(placed).toBool())
        return;
    sheet->setProperty(placed, true);
    new DialogPlacer(sheet);
}

} // namespace SheetPresenter

SheetBackdrop::SheetBackdrop(QWidget* owner)
    : QWidget(SheetPresenter::hostWindow(owner))
    , m_owner(owner)
{
    setObjectName(QStringLiteral("sheetBackdrop"));
    setAttribute(Qt::WA_NoMousePropagation);
    hide();
    if (owner) {
        owner->installEventFilter(this);
        connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
    }
    attach();
}

void SheetBackdrop::attach()
{
    // The owner may have moved into a window since the backdrop was made
    // (a screen built before the shell takes it).
    QWidget* window = SheetPresenter::hostWindow(m_owner);
    if (window && window != parentWidget()) {
        if (QWidget* old = parentWidget())
            old->removeEventFilter(this);
        setParent(window);
        hide();
    }
    if (!window || window == m_watched)
        return;
    m_watched = window;
    window->installEventFilter(this);
    if (auto* main = qobject_cast<QMainWindow*>(window); main && main->centralWidget())
        main->centralWidget()->installEventFilter(this);
}

QColor SheetBackdrop::dimColor()
{
    return QColor(0, 0, 0, AppAppearance::shared().effectiveDark() ? 140 : 72);
}

void SheetBackdrop::setCard(QWidget* card)
{
    m_card = card;
    if (card) {
        card->setParent(this);
        card->show();
    }
    place();
}

void SheetBackdrop::present(QWidget* focus)
{
    attach();
    place();
    show();
    raise();
    if (!m_card)
        return;
    if (!focus) {
        const QList<QWidget*> controls = m_card->findChildren<QWidget*>();
        for (QWidget* w : controls) {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) {
                focus = w;
                break;
            }
        }
    }
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void SheetBackdrop::place()
{
    QWidget* window = parentWidget();
    if (!window)
        return;
    setGeometry(SheetPresenter::contentArea(window));
    if (m_card) {
        const int margin = SheetPresenter::kMargin;
        const QSize room = size() - QSize(2 * margin, 2 * margin);
        m_card->setMaximumHeight(std::max(1, room.height()));
        // Until the card is first shown its controls count as hidden, and a
        // change of theirs (a text, a style sheet set again at a switch of
        // scheme) does not reach the card's layout, which keeps the sizes it
        // read before: the card would be sized from those, or from fresh
        // ones, as unrelated events in the window happened to refresh them.
        // Read afresh here, it is sized from what it holds now.
        if (QLayout* layout = m_card->layout()) {
            layout->invalidate();
            layout->activate();
        }
        m_card->adjustSize();
        const QSize cardSize = m_card->size().boundedTo(room);
        m_card->setGeometry(QRect((width() - cardSize.width()) / 2, (height() - cardSize.height()) / 2, cardSize.width(),
                                  cardSize.height()));
    }
}

void SheetBackdrop::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    // With nothing else in the window to take it, the keyboard still leaves
    // the hidden card.
    QWidget* focused = QApplication::focusWidget();
    if (!visible && focused && isAncestorOf(focused))
        focused->clearFocus();
}

void SheetBackdrop::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), dimColor());
}

void SheetBackdrop::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (m_clickCloses && m_escape)
        m_escape();
}

void SheetBackdrop::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_escape) {
        event->accept();
        m_escape();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SheetBackdrop::event(QEvent* event)
{
    // Escape belongs to the card, before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && m_escape) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool SheetBackdrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_owner && m_owner != parentWidget() && event->type() == QEvent::Hide)
        hide();
    else if (isVisible() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    return false;
}

bool SheetBackdrop::focusNextPrevChild(bool next)
{
    // Hiding, the focus leaves the card for the window, as Qt moves it.
    if (!isVisible())
        return QWidget::focusNextPrevChild(next);
    QList<QWidget*> chain;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()
            && !w->focusProxy())
            chain << w;
    }
    if (chain.isEmpty())
        return false;
    qsizetype at = -1;
    for (QWidget* w = QApplication::focusWidget(); w && at < 0; w = w->parentWidget())
        at = chain.indexOf(w);
    const qsizetype count = chain.size();
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
