/*
 * Shows the repair sheet wizard and keeps its widgets in step with a controller that holds the
 * data. Clicks on the header, tabs, footer and checklist call the controller; its signals lead
 * back to refresh(), which copies the state into the widgets, and to refreshOptions(), which
 * reloads the choice lists. The constructor builds the frame and pages before connecting those
 * signals, since refresh() uses most widgets without a null check, and the controller is opened on
 * first show. A flag keeps refresh() from running inside itself. The exam page, checklist cards
 * and contact sheet are made and dropped as the state asks.
 */
#include "repair/RepairEditorView.h"

#include "core/DisplayFormat.h"

#include "backend/AuthSession.h"
#include "contacts/ContactEditorSheet.h"
#include "pos/CounterController.h"
#include "repair/OrbelRepairSelect.h"
#include "repair/RepairCatalogMatcher.h"
#include "repair/RepairCustomerSearch.h"
#include "repair/RepairEditorController.h"
#include "repair/RepairWizardExam.h"
#include "repair/RepairWizardLook.h"
#include "repair/RepairPayButton.h"
#include "repair/RepairTagField.h"
#include "sync/SyncEngine.h"
#include "ui/InputGuard.h"
#include "ui/AppAppearance.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelSurface.h"
#include "ui/PopupHeaderTint.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace RepairWizardLook;

namespace {

// Takes channels from 0 to 1, not 0 to 255.
QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// One step tab: a numbered disc, the title and a check once the step is ready.
class StepTab : public QAbstractButton
{
public:
    StepTab(int index, QWidget* parent)
        : QAbstractButton(parent)
        , m_index(index)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        setFont(f);
    }
    // Called on every refresh. The ready flag is also set as a property, so it can be read from
    // outside without knowing this class.
    void setState(const QString& title, bool current, bool ready)
    {
        setText(title);
        m_current = current;
        m_ready = ready;
        setProperty("stepReady", ready);
        setAccessibleName(title);
        QPalette pal = palette();
        pal.setColor(QPalette::ButtonText, ink());
        setPalette(pal);
        update();
    }
    // Decides the colour of both the number and the title: white on the teal of the current tab,
    // secondary text on the others.
    QColor ink() const
    {
        return m_current ? QColor(Qt::white) : OrbelSurface::secondaryText(OrbelSurface::isDark(this));
    }
    bool isCurrent() const { return m_current; }
    bool isReady() const { return m_ready; }
    // The 80 pixels cover what surrounds the title in paintEvent: 41 before it (12 margin, 22
    // disc, 7 gap) and 32 after it with a check (7 gap, 13 check, 12 margin), with 7 to spare.
    QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(text()) + 80, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool dark = OrbelSurface::isDark(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Inset by half a pixel so the one-pixel outline falls on whole pixels and is not cut at
        // the edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const QColor teal = rgb(0.10, 0.42, 0.40);
        p.fillPath(shape, m_current ? teal : OrbelSurface::controlFill(dark));
        p.setPen(QPen(m_current ? teal.darker(115) : OrbelSurface::outline(dark), 1));
        p.drawPath(shape);
        const QColor ink = this->ink();
        // The disc opens the tab at the reading start, the check closes it.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Positions are worked out for left-to-right and flipped here. In a tab 200 wide the disc
        // from 12 to 34 moves to 166 to 188.
        const auto mirrored = [&](const QRectF& r) {
            return rtl ? QRectF(width() - r.right(), r.top(), r.width(), r.height()) : r;
        };
        const QRectF disc = mirrored(QRectF(12, (height() - 22) / 2.0, 22, 22));
        p.setPen(Qt::NoPen);
        p.setBrush(m_current ? rgb(1, 1, 1, 0.2) : OrbelSurface::withOpacity(ink, 0.14));
        p.drawEllipse(disc);
        QFont bold = font();
        bold.setPixelSize(11);
        bold.setWeight(QFont::Bold);
        p.setFont(bold);
        p.setPen(ink);
        p.drawText(disc, Qt::AlignCenter, QString::number(m_index + 1));
        p.setFont(font());
        // The right limit of the title. It moves left by 13 for the check and 7 for the gap when
        // the step is ready, so a tab 200 wide leaves the title 41 to 168 instead of 41 to 188.
        qreal end = width() - 12;
        if (m_ready) {
            const QPixmap check = Icons::tinted(QStringLiteral("checkmark.circle.fill"), 13,
                                                m_current ? QColor(Qt::white) : OrbelSurface::accent(),
                                                devicePixelRatioF());
            end -= 13;
            p.drawPixmap(mirrored(QRectF(end, (height() - 13) / 2.0, 13, 13)).topLeft(), check);
            end -= 7;
        }
        const qreal start = 12 + 22 + 7;
        // The width is held at zero or more, since a very narrow tab would put the end before the
        // start.
        const QRectF titleBox = mirrored(QRectF(start, 0, std::max<qreal>(0, end - start), height()));
        p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft, // mirrored by the painter
                   fontMetrics().elidedText(text(), Qt::ElideRight, int(titleBox.width())));
    }

private:
    int m_index;
    bool m_current = false;
    bool m_ready = false;
};

// The painted band of the header, in the user's sheet header colour.
class HeaderBand : public QWidget
{
public:
    explicit HeaderBand(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(64);
        // The band reads the colour while painting, so a repaint is enough to follow a new tint.
        // With the band as context, the connection ends when the band is destroyed.
        connect(&AppAppearance::shared(), &AppAppearance::headerTintChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), tintColor(AppAppearance::shared().headerTint()));
    }
};

// The error banner: orange wash with a line along its top edge.
class Banner : public QFrame
{
public:
    explicit Banner(QWidget* parent)
        : QFrame(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool dark = OrbelSurface::isDark(this);
        QPainter p(this);
        const QColor orange(255, 149, 0);
        // The wash is stronger on dark, where the same opacity would hardly show.
        p.fillRect(rect(), OrbelSurface::withOpacity(orange, dark ? 0.16 : 0.10));
        p.fillRect(QRect(0, 0, width(), 2), OrbelSurface::withOpacity(orange, 0.45));
    }
};

// Writes only a text that differs. setText() moves the cursor to the end, which would disturb
// someone typing each time the controller reports a change.
void setLineText(QLineEdit* edit, const QString& text)
{
    if (edit && edit->text() != text)
        edit->setText(text);
}

} // namespace

RepairEditorView::RepairEditorView(AuthSession& session, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_controller(new RepairEditorController(session, nullptr, this))
{
    setObjectName(QStringLiteral("repairEditor"));
    InputGuard::markHoldsInput(this);
    setAutoFillBackground(true);
    m_controller->setOnDone(std::move(onDone));
    // The exam helpers must be in place before showEvent() opens the controller.
    m_examWork = installExamParts(*m_controller);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildBanner());
    column->addWidget(buildTabs());
    auto* topLine = new QFrame(this);
    topLine->setFrameShape(QFrame::HLine);
    topLine->setFrameShadow(QFrame::Plain);
    topLine->setForegroundRole(QPalette::Mid);
    column->addWidget(topLine);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("editorScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(m_scroll);
    holder->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(20, 20, 20, 20);
    m_pages = new QStackedWidget(holder);
    m_pages->setObjectName(QStringLiteral("editorPages"));
    m_pages->setMaximumWidth(1200);
    centre->addStretch(0);
    centre->addWidget(m_pages, 1);
    centre->addStretch(0);
    // The order of the pages is the order of the steps: refresh() finds a page by using the step
    // number as its index.
    m_pages->addWidget(buildCustomerPage());
    m_devicePage = buildDevicePage();
    m_pages->addWidget(m_devicePage);
    m_pages->addWidget(buildDiagnosisPage());
    m_pages->addWidget(buildDeliveryPage());
    m_scroll->setWidget(holder);
    m_scroll->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    auto* bottomLine = new QFrame(this);
    bottomLine->setFrameShape(QFrame::HLine);
    bottomLine->setFrameShadow(QFrame::Plain);
    bottomLine->setForegroundRole(QPalette::Mid);
    column->addWidget(bottomLine);
    column->addWidget(buildFooter());

    // Connected after everything is built, because the first signal may reach any of the widgets.
    connect(m_controller, &RepairEditorController::optionsChanged, this, &RepairEditorView::refreshOptions);
    connect(m_controller, &RepairEditorController::changed, this, &RepairEditorView::refresh);
    connect(m_controller, &RepairEditorController::contactEditorChanged, this, &RepairEditorView::refreshContactSheet);
    applyPalette();
    // Lists before selections: refresh() selects by id, and the entries have to be there first.
    refreshOptions();
    refresh();
}

// The contact sheet goes first, as closing it can still call cancelContact() on the controller.
RepairEditorView::~RepairEditorView()
{
    if (m_contactSheet)
        m_contactSheet->close();
    m_controller->close();
}

ContactEditorSheet* RepairEditorView::contactSheet() const
{
    return m_contactSheet;
}

// Gives the controller its exam runner and its catalog matcher as callbacks. Both helpers are
// children of the controller and so live no longer than it does.
RepairWizardExam* RepairEditorView::installExamParts(RepairEditorController& controller)
{
    auto* exam = new RepairWizardExam(controller, &controller);
    auto* matcher = new RepairCatalogMatcher(controller, &controller);
    // A weak pointer, so a call that comes after the helper is gone completes without doing
    // anything.
    QPointer<RepairWizardExam> runner(exam);
    controller.setExamRunner([runner]() -> QCoro::Task<> {
        if (runner)
            co_await runner->runOnce();
    });
    QPointer<RepairCatalogMatcher> matching(matcher);
    controller.setCatalogMatcher([matching](PanicIPhoneBridge::Exam exam) -> QCoro::Task<> {
        if (matching)
            co_await matching->matchOrCreateCatalog(std::move(exam));
    });
    return exam;
}

// ---- frame -------------------------------------------------------------------

QWidget* RepairEditorView::buildHeader()
{
    auto* band = new HeaderBand(this);
    band->setObjectName(QStringLiteral("editorHeader"));
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);
    auto* badge = new QLabel(band);
    badge->setFixedSize(38, 38);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(Icons::tinted(QStringLiteral("wrench.and.screwdriver.fill"), 20, Qt::white, devicePixelRatioF()));
    badge->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.16); border-radius: 10px;"));
    row->addWidget(badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(L10n::t(QStringLiteral("rw.title")), band);
    title->setObjectName(QStringLiteral("editorTitle"));
    QFont tf = title->font();
    tf.setPixelSize(18);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    m_subtitle = new QLabel(band);
    m_subtitle->setObjectName(QStringLiteral("editorSubtitle"));
    QFont sf = m_subtitle->font();
    sf.setPixelSize(11);
    sf.setWeight(QFont::Medium);
    m_subtitle->setFont(sf);
    QPalette white = title->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(white);
    // The same palette is reused for the subtitle with a softer white; the title keeps the copy it
    // was given above.
    white.setColor(QPalette::WindowText, rgb(1, 1, 1, 0.78));
    m_subtitle->setPalette(white);
    titles->addStretch(1);
    titles->addWidget(title);
    titles->addWidget(m_subtitle);
    titles->addStretch(1);
    row->addLayout(titles, 1);
    // "Cerrar" hands over to the hub at once; nothing is stored.
    auto* close = repairPayButton(L10n::t(QStringLiteral("common.close")), QStringLiteral("xmark"), rgb(0.70, 0.22, 0.22), true,
                                  [this] { m_controller->finish(); }, band);
    // The object names set throughout these builders are also used for lookups: applyPalette()
    // finds the error icon by its name.
    close->setObjectName(QStringLiteral("editorCloseButton"));
    row->addWidget(close);
    return band;
}

QWidget* RepairEditorView::buildBanner()
{
    m_banner = new Banner(this);
    m_banner->setObjectName(QStringLiteral("editorErrorBanner"));
    auto* row = new QHBoxLayout(m_banner);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* glyph = new QLabel(m_banner);
    glyph->setObjectName(QStringLiteral("editorErrorIcon"));
    row->addWidget(glyph);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName(QStringLiteral("editorErrorText"));
    m_bannerText->setWordWrap(true);
    QFont f = m_bannerText->font();
    f.setWeight(QFont::DemiBold);
    m_bannerText->setFont(f);
    row->addWidget(m_bannerText, 1);
    auto* dismiss = new QToolButton(m_banner);
    dismiss->setObjectName(QStringLiteral("editorErrorClose"));
    dismiss->setIcon(Icons::icon(QStringLiteral("xmark")));
    dismiss->setAutoRaise(true);
    dismiss->setToolTip(L10n::t(QStringLiteral("rw.dismiss")));
    // Clears the error in the controller rather than hiding the banner here, since refresh() sets
    // the banner's visibility from that error and would bring it back.
    connect(dismiss, &QToolButton::clicked, this, [this] { m_controller->setError(std::nullopt); });
    row->addWidget(dismiss);
    // Starts hidden; refresh() shows it once there is an error.
    m_banner->hide();
    return m_banner;
}

QWidget* RepairEditorView::buildTabs()
{
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("editorTabs"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(18, 10, 18, 10);
    row->setSpacing(8);
    for (int i = 0; i < RepairEditorController::stepCount; ++i) {
        auto* tab = new StepTab(i, strip);
        tab->setObjectName(QStringLiteral("stepTab%1").arg(i));
        // The index is captured by value, so each tab keeps its own step. Whether the step may be
        // entered is left to setStep().
        connect(tab, &QAbstractButton::clicked, this, [this, i] { m_controller->setStep(i); });
        row->addWidget(tab, 1);
        // Kept in step order, because refresh() pairs the tab at position i with title i and step
        // i.
        m_tabs.append(tab);
    }
    return strip;
}

// Next and save share the right end of the bar. Both are created here and refresh() shows one of
// them: save on the last step, next on those before it.
QWidget* RepairEditorView::buildFooter()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("editorFooter"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 12, 18, 12);
    m_back = repairPayButton(L10n::t(QStringLiteral("rw.back")), QStringLiteral("chevron.left"), rgb(0.10, 0.42, 0.40), false,
                             [this] { m_controller->back(); }, bar);
    m_back->setObjectName(QStringLiteral("editorBackButton"));
    m_next = repairPayButton(L10n::t(QStringLiteral("rw.next")), QStringLiteral("chevron.right"), rgb(0.10, 0.42, 0.40), true,
                             [this] { m_controller->advance(); }, bar);
    m_next->setObjectName(QStringLiteral("editorNextButton"));
    m_next->setSymbolTrailing(true);
    // A green deep enough for its white title to read.
    m_save = repairPayButton(L10n::t(QStringLiteral("rw.save")), QStringLiteral("checkmark"), rgb(0.03, 0.48, 0.28), true,
                             [this] {
                                 // A stored save ends in onDone, which removes this view.
                                 m_controller->save();
                             },
                             bar);
    m_save->setObjectName(QStringLiteral("editorSaveButton"));
    row->addWidget(m_back);
    row->addStretch(1);
    row->addWidget(m_next);
    row->addWidget(m_save);
    return bar;
}

// ---- following the controller ---------------------------------------------------

void RepairEditorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times, for instance after being hidden. Opening again would
    // restart the controller in the middle of a sheet, so only the first show does it.
    if (m_appeared)
        return;
    m_appeared = true;
    m_controller->open();
}

void RepairEditorView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyPalette();
}

// Recolours what does not follow the palette by itself: the page, tinted icons, captions and card
// titles. Labels are found by their properties, so those created later need another pass.
void RepairEditorView::applyPalette()
{
    const bool dark = OrbelSurface::isDark(this);
    QPalette pal = palette();
    const QColor page = background(dark);
    // setPalette() raises a palette change, which leads back here through changeEvent(). The
    // comparison ends that loop: on the second pass the colour already matches.
    if (pal.color(QPalette::Window) != page) {
        pal.setColor(QPalette::Window, page);
        setPalette(pal);
    }
    if (auto* icon = findChild<QLabel*>(QStringLiteral("editorErrorIcon")))
        icon->setPixmap(Icons::tinted(QStringLiteral("exclamationmark.triangle.fill"), 16, bannerIconColour(dark),
                                      devicePixelRatioF()));
    // Captions in the scheme's secondary text; card titles in the accent,
    // lightened on dark cards so they stay readable.
    for (QLabel* label : findChildren<QLabel*>()) {
        // The property holds the symbol's name, which is enough to draw the icon again in the new
        // colour. Such a label has no text to recolour, so the loop moves on.
        const QString sectionIcon = label->property("orbelSectionIcon").toString();
        if (!sectionIcon.isEmpty()) {
            label->setPixmap(Icons::tinted(sectionIcon, 16, sectionTitleColour(dark), devicePixelRatioF()));
            continue;
        }
        // Labels with neither mark keep the colour they have, such as the white titles of the
        // header.
        QColor colour;
        if (label->property("orbelCaption").toBool())
            colour = OrbelSurface::secondaryText(dark);
        else if (label->property("orbelSectionTitle").toBool())
            colour = sectionTitleColour(dark);
        else
            continue;
        QPalette lp = label->palette();
        if (lp.color(QPalette::WindowText) != colour) {
            lp.setColor(QPalette::WindowText, colour);
            label->setPalette(lp);
        }
    }
    // Forgetting the stored key makes the next refresh build the cards again, as their colours are
    // fixed when they are made.
    m_checklistShown.clear();
    // Palette changes can arrive before the pages are built; without the box there is nothing to
    // refresh yet.
    if (m_checklistBox)
        refresh();
}

// Copies the controller's whole state into the widgets. Most writes are guarded by a comparison,
// so a field that already agrees keeps its cursor and selection.
void RepairEditorView::refresh()
{
    // Filling a widget can make it report a change, which would come back here. Such a nested call
    // is dropped, not repeated later.
    if (m_refreshing)
        return;
    m_refreshing = true;
    RepairEditorController& c = *m_controller;
    const bool dark = OrbelSurface::isDark(this);

    m_subtitle->setText(c.subtitle());
    m_banner->setVisible(c.error().has_value());
    m_bannerText->setText(c.error().value_or(QString()));
    const QStringList titles = c.titles();
    // value() gives an empty title when there are fewer titles than tabs, where an index would
    // fail.
    for (int i = 0; i < m_tabs.size(); ++i)
        static_cast<StepTab*>(m_tabs[i])->setState(titles.value(i), i == c.step(), c.stepReady(i));

    // Step 2 is the exam page while a phone is attached or examined.
    if (c.showExam() && !m_examPage) {
        // Added behind the four step pages, so their indexes do not shift. It is reached through
        // its pointer, never through the step number.
        m_examPage = buildExamPage(m_pages);
        m_pages->addWidget(m_examPage);
        // Its captions and symbols take the scheme's colours.
        QMetaObject::invokeMethod(this, &RepairEditorView::applyPalette, Qt::QueuedConnection);
    } else if (!c.showExam() && m_examPage) {
        // Taken out of the stack at once, while the deletion waits for the event loop, as this
        // refresh may have been started by one of the page's own widgets.
        m_pages->removeWidget(m_examPage);
        m_examPage->deleteLater();
        m_examPage = nullptr;
    }
    QWidget* current = m_pages->widget(c.step());
    // The exam page stands in for the device page while it exists; the device page stays in the
    // stack and returns afterwards.
    if (c.step() == 1 && m_examPage)
        current = m_examPage;
    // Scrolls up on a real page change alone. Otherwise each keystroke that leads to a refresh
    // would throw the user back to the top.
    if (m_pages->currentWidget() != current) {
        m_pages->setCurrentWidget(current);
        // A step opens at its top (Estado, entrega and Técnico first), not
        // at the offset the step before was scrolled to.
        m_scroll->verticalScrollBar()->setValue(0);
        // Repeated from the event loop, because laying out the new page can happen after this call
        // and move the bar. The view as context and the weak pointer cover a wizard closed in
        // between.
        QMetaObject::invokeMethod(
            this, [scroll = QPointer<QScrollArea>(m_scroll)] {
                if (scroll)
                    scroll->verticalScrollBar()->setValue(0);
            },
            Qt::QueuedConnection);
    }

    // On the first step there is nothing to go back to.
    m_back->setEnabled(c.step() >= 1);
    m_next->setVisible(c.step() < RepairEditorController::lastStep);
    m_save->setVisible(c.step() == RepairEditorController::lastStep);
    // Greyed out while busy; the controller refuses a second save on its own as well.
    m_save->setEnabled(!c.busy());
    m_save->setText(c.busy() ? L10n::t(QStringLiteral("common.saving")) : L10n::t(QStringLiteral("rw.save")));

    // Customer page.
    m_location->setSelection(c.location());
    if (m_customer->contact() != c.contact())
        m_customer->setContact(c.contact());
    for (QAbstractButton* b : m_serviceButtons) {
        const bool selected = b->property("value").toString() == c.service();
        const QColor accent = OrbelSurface::accent();
        static_cast<ChipButton*>(b)->setColours(
            selected ? accent : (dark ? rgb(0.09, 0.11, 0.15) : rgb(0.98, 0.98, 0.99)),
            selected ? accent : cardBorder(dark),
            selected ? Qt::white : (dark ? rgb(0.94, 0.95, 0.97) : rgb(0.08, 0.09, 0.11)));
        // The choice is also kept as a property, since the colours alone cannot be queried.
        b->setProperty("selected", selected);
    }
    // The address matters when the device is not brought to the counter, so only "carry_in" hides
    // it.
    m_addressField->setVisible(c.service() != QLatin1String("carry_in"));
    setLineText(m_address, c.address());

    // Device page.
    setLineText(m_serial, c.serial());
    m_brand->setSelection(c.brand());
    m_device->setSelection(c.device());
    // Models depend on the brand. When the brand differs from the one the list was filled for, the
    // list is reloaded first, so the model selected below can be found in it.
    if (m_optionsBrand != c.brand())
        refreshOptions();
    m_model->setSelection(c.model());
    refreshChecklist();

    // Diagnosis page.
    if (m_defects->text() != c.defects())
        m_defects->setText(c.defects());
    if (m_condition->text() != c.condition())
        m_condition->setText(c.condition());
    if (m_configuration->text() != c.configuration())
        m_configuration->setText(c.configuration());
    setLineText(m_password, c.password());
    setLineText(m_pattern, c.pattern());

    // Delivery page.
    m_status->setSelection(c.status());
    m_tech->setSelection(c.tech());
    if (m_delivery->date() != c.delivery())
        m_delivery->setDate(c.delivery());
    // Rewritten only when it no longer reads as the value (never mid-typing).
    // A refused text stays as typed, for the user to mend.
    if (std::isfinite(c.cost()) && DisplayFormat::parseAmount(m_cost->text()).value_or(0) != c.cost())
        setLineText(m_cost, DisplayFormat::amount(c.cost()));
    // setPlainText() resets the cursor and the undo history, so it runs only when the text came
    // from elsewhere.
    if (m_comment->toPlainText() != c.comment())
        m_comment->setPlainText(c.comment());
    for (int i = 0; i < m_custom.size(); ++i)
        setLineText(m_custom[i], c.custom(i));

    // Released before the contact sheet is handled, so a change that comes from opening or closing
    // it can refresh the view.
    m_refreshing = false;
    refreshContactSheet();
}

// Reloads the lists and the tag suggestions from the controller. It selects nothing itself; that
// is left to refresh().
void RepairEditorView::refreshOptions()
{
    RepairEditorController& c = *m_controller;
    m_location->setOptions(c.locations());
    m_brand->setOptions(c.brands());
    m_device->setOptions(c.devices());
    // Remembers which brand the model list belongs to, for the check in refresh().
    m_optionsBrand = c.brand();
    m_model->setOptions(c.modelsForBrand());
    m_status->setOptions(c.statuses());
    m_tech->setOptions(c.techs());
    m_defects->setTags(c.defectTags());
    m_condition->setTags(c.conditionTags());
    m_configuration->setTags(c.configurationTags());
}

// Rebuilds the cards when something they show has changed. refresh() calls this each time, and the
// key comparison spares the rebuild when it has not.
void RepairEditorView::refreshChecklist()
{
    RepairEditorController& c = *m_controller;
    const bool dark = OrbelSurface::isDark(this);
    const QStringList names = c.checklistNames();
    // The key is the theme followed by name=state pairs, joined by a control character that is
    // unlikely in a name. Marking one item changes its pair, and switching theme changes the first
    // part.
    QStringList signature{dark ? QStringLiteral("dark") : QStringLiteral("light")};
    for (const QString& name : names)
        signature << name + QLatin1Char('=') + c.checklist().value(name, QStringLiteral("not_applicable"));
    const QString key = signature.join(QChar(0x1F));
    if (key == m_checklistShown && m_checklistContent)
        return;
    m_checklistShown = key;
    // Deleted later, not now: the rebuild often starts from a click on a button inside this very
    // content, which must outlive its own signal.
    if (m_checklistContent)
        m_checklistContent->deleteLater();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("checklistContent"));
    m_checklistContent = content;
    m_checklistBox->addWidget(content);
    if (names.isEmpty()) {
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        auto* glyph = new QLabel(content);
        glyph->setPixmap(Icons::tinted(QStringLiteral("exclamationmark.triangle"), 14, bannerIconColour(dark),
                                       devicePixelRatioF()));
        auto* text = new QLabel(L10n::t(QStringLiteral("rw.noChecklist")),
                                content);
        text->setObjectName(QStringLiteral("checklistEmpty"));
        text->setWordWrap(true);
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, OrbelSurface::secondaryText(dark));
        text->setPalette(pal);
        row->addWidget(glyph, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        return;
    }
    QGridLayout* cards = fieldGrid(2);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setHorizontalSpacing(10);
    cards->setVerticalSpacing(10);
    content->setLayout(cards);
    const std::tuple<const char*, const char*, const char*> choices[] = {
        {"checkmark", "rw.good", "yes"}, {"exclamationmark", "rw.damaged", "no"}, {"minus", "rw.na", "not_applicable"}};
    for (int i = 0; i < names.size(); ++i) {
        const QString name = names[i];
        // An item without a stored state is shown as not applicable, the same default the key
        // uses.
        const QString state = c.checklist().value(name, QStringLiteral("not_applicable"));
        auto* card = new OutlinedCard(content);
        card->setObjectName(QStringLiteral("checklistItem"));
        card->setProperty("itemName", name);
        card->setProperty("state", state);
        // Good and damaged items get a tinted border; one marked not applicable keeps the card's
        // plain border.
        if (state == QLatin1String("no"))
            card->setBorder(OrbelSurface::withOpacity(inspectionTint(state, dark), dark ? 0.55 : 0.40));
        else if (state == QLatin1String("yes"))
            card->setBorder(OrbelSurface::withOpacity(inspectionTint(state, dark), dark ? 0.50 : 0.35));
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(12, 12, 12, 12);
        inner->setSpacing(10);
        auto* head = new QHBoxLayout;
        head->setSpacing(9);
        auto* dot = new QLabel(card);
        dot->setFixedSize(8, 8);
        const QColor dotColour = state == QLatin1String("yes") ? QColor(52, 199, 89)
                                 : state == QLatin1String("no") ? QColor(255, 59, 48)
                                                                : OrbelSurface::secondaryText(dark);
        // A radius of 4 on a label of 8 by 8 makes a circle.
        dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(dotColour.name()));
        auto* title = new QLabel(name, card);
        title->setWordWrap(true);
        QFont f = title->font();
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        head->addWidget(dot, 0, Qt::AlignVCenter);
        head->addWidget(title, 1);
        inner->addLayout(head);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        for (const auto& [icon, label, value] : choices) {
            const QString code = QString::fromLatin1(value);
            QAbstractButton* chip = inspectionChoice(QString::fromLatin1(icon), L10n::t(QString::fromLatin1(label)), code,
                                                     state == code, dark, card);
            chip->setObjectName(QStringLiteral("inspectionChoice_") + code);
            // Name and code are copied into the handler, as the loop variables are gone by the
            // time of the click. The button changes nothing itself; the new state returns through
            // refresh() and rebuilds the cards.
            connect(chip, &QAbstractButton::clicked, this,
                    [this, name, code] { m_controller->setChecklistState(name, code); });
            buttons->addWidget(chip);
        }
        inner->addLayout(buttons);
        // Two cards to a row: the fifth, i = 4, goes to row 2, column 0.
        cards->addWidget(card, i / 2, i % 2);
    }
}

// Opens or closes the contact dialog to match the controller, then passes on the busy state and
// the error. It can run repeatedly, since it creates a sheet only when none is there.
void RepairEditorView::refreshContactSheet()
{
    RepairEditorController& c = *m_controller;
    if (c.showContactEditor() && !m_contactSheet) {
        auto* sheet = new ContactEditorSheet(c.contactDraft(), this);
        sheet->setObjectName(QStringLiteral("repairContactSheet"));
        // The sheet frees itself once closed, so closing is all the code below needs to do.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setEntityNoun(QStringLiteral("cliente"));
        sheet->setCompanyOnly(false);
        sheet->setFiscalLabel(SyncEngine::shared().fiscalLabel());
        connect(sheet, &ContactEditorSheet::draftChanged, this,
                [this](const ContactDraft& d) { m_controller->setContactDraft(d); });
        connect(sheet, &ContactEditorSheet::saveRequested, this, [this] { m_controller->saveContact(); });
        connect(sheet, &ContactEditorSheet::cancelRequested, this, [this] { m_controller->cancelContact(); });
        // Closed by Escape or its window button: the editor is no longer shown.
        connect(sheet, &QDialog::finished, this, [this] {
            // Closing also happens after a save or a cancel, when the controller has already put
            // the editor away. The test keeps those from being cancelled again.
            if (m_controller->showContactEditor())
                m_controller->cancelContact();
        });
        m_contactSheet = sheet;
        sheet->show();
    } else if (!c.showContactEditor() && m_contactSheet) {
        QPointer<ContactEditorSheet> sheet = m_contactSheet;
        // Cleared before closing, because close() raises finished and could lead back here; by
        // then the sheet must no longer count as open.
        m_contactSheet = nullptr;
        sheet->close();
    }
    if (m_contactSheet) {
        m_contactSheet->setBusy(c.contactBusy());
        // The same error feeds the banner, which the dialog may cover, so it is repeated where the
        // user is working.
        m_contactSheet->setAlertText(c.error());
    }
}
