/*
 * Builds the fiscal queue dialog and keeps its widgets in step with its controller. The
 * constructor builds the widgets first, then connects the signals, then fills them through
 * refresh, which reads the whole display state from the controller each time. Clicks travel the
 * other way, through the controller to the issuer. The issuer's showQueue flag and the dialog's
 * visibility are kept together from both sides: dropping the flag closes the dialog, and closing
 * the dialog drops the flag.
 */
#include "FiscalQueueSheet.h"

#include "FiscalIssuer.h"
#include "FiscalQueueDelegate.h"
#include "FiscalQueueModel.h"
#include "FiscalQueueSheetController.h"
#include "FiscalSheetStyle.h"
#include "ui/AppAppearance.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/SheetPresenter.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using FiscalSheetStyle::TextStyle;

FiscalQueueSheet::FiscalQueueSheet(FiscalIssuer* issuer, QWidget* parent)
    : QDialog(parent)
    , m_controller(new FiscalQueueSheetController(issuer, this))
    , m_issuer(issuer)
{
    setObjectName(QStringLiteral("FiscalQueueSheet"));
    SheetPresenter::present(this);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Cola fiscal"));
    // Must come before the connections and refresh, which use the header, list and button pointers
    // set here.
    build();
    connect(m_controller, &FiscalQueueSheetController::changed, this, &FiscalQueueSheet::refresh);
    // The qualified QDialog::done skips this class's override, whose extra work is to drop a flag
    // that is already down here. The visibility test keeps a dialog that is not on screen from
    // finishing again.
    connect(issuer, &FiscalIssuer::showQueueChanged, this, [this](bool show) {
        if (!show && isVisible())
            QDialog::done(QDialog::Rejected);
    });
    connect(&AppAppearance::shared(), &AppAppearance::headerTintChanged, this,
            [this] { FiscalSheetStyle::styleHeader(m_header); });
    // Waits for one turn of the event loop, because the palette follows the theme only after this
    // signal.
    connect(&AppAppearance::shared(), &AppAppearance::modeChanged, this,
            [this] { QTimer::singleShot(0, this, &FiscalQueueSheet::applyColors); });
    refresh();
}

FiscalQueueSheet::~FiscalQueueSheet() = default;

void FiscalQueueSheet::build()
{
    setFixedSize(560, 500);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("header"));
    auto* header = FiscalSheetStyle::headerRow(m_header, QStringLiteral("tray.full.fill"));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Cola fiscal"), m_header);
    title->setObjectName(QStringLiteral("headerTitle"));
    title->setFont(FiscalSheetStyle::font(TextStyle::title2, true));
    title->setStyleSheet(QStringLiteral("color: white;"));
    m_subtitle = new QLabel(m_header);
    m_subtitle->setObjectName(QStringLiteral("headerSubtitle"));
    m_subtitle->setFont(FiscalSheetStyle::font(TextStyle::caption));
    m_subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7);"));
    titles->addWidget(title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    m_closeButton = new QPushButton(QStringLiteral("Cerrar"), m_header);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,0.14);"
                                                " border: none; border-radius: 14px; padding: 7px 12px;"
                                                " font-size: 15px; font-weight: 600; }"));
    header->addWidget(m_closeButton);
    root->addWidget(m_header);

    // Page order matters: refresh picks index 0 for the list and index 1 for the empty state, so
    // the two addWidget calls on this stack must keep their order.
    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    auto* listPage = new QWidget(m_content);
    listPage->setObjectName(QStringLiteral("queuePage"));
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(16, 16, 16, 0);
    m_list = new QListView(listPage);
    m_list->setObjectName(QStringLiteral("queueList"));
    // The view does not take ownership of its model; the model belongs to the controller, which is
    // a child of this dialog.
    m_list->setModel(m_controller->model());
    // setItemDelegate does not take ownership either, so the list is passed as the delegate's
    // parent to have it deleted with the list.
    m_list->setItemDelegate(new FiscalQueueDelegate(FiscalQueueDelegate::Style::queueSheet, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lets the view receive mouse moves with no button held, which hover feedback on rows depends
    // on.
    m_list->setMouseTracking(true);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    listLayout->addWidget(m_list);
    m_content->addWidget(listPage);

    auto* empty = new QWidget(m_content);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    auto* seal = new QLabel(empty);
    seal->setObjectName(QStringLiteral("emptySymbol"));
    seal->setAlignment(Qt::AlignCenter);
    seal->setPixmap(Icons::tinted(QStringLiteral("checkmark.seal"), 34,
                                  OrbelSurface::secondaryText(OrbelSurface::isDark(this)), devicePixelRatioF()));
    auto* emptyTitle = new QLabel(QStringLiteral("Nada pendiente"), empty);
    emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    emptyTitle->setFont(FiscalSheetStyle::font(TextStyle::headline));
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyText = new QLabel(QStringLiteral("No hay documentos fiscales en cola."), empty);
    emptyText->setObjectName(QStringLiteral("emptyText"));
    emptyText->setProperty("secondary", true);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(seal);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch(1);
    m_content->addWidget(empty);
    // The stretch of 1 gives the pages all the height that the header and footer leave within the
    // fixed 500 pixels.
    root->addWidget(m_content, 1);

    auto* footer = new QWidget(this);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(16, 16, 16, 16);
    m_processButton = new QPushButton(footer);
    m_processButton->setObjectName(QStringLiteral("processButton"));
    m_processButton->setCursor(Qt::PointingHandCursor);
    m_processButton->setIcon(
        QIcon(Icons::tinted(QStringLiteral("arrow.triangle.2.circlepath"), 15, Qt::white, devicePixelRatioF())));
    m_processButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                                                  " border-radius: 12px; padding: 12px; font-size: 15px;"
                                                  " font-weight: 600; }")
                                       .arg(FiscalSheetStyle::css(OrbelSurface::accent())));
    // The style sheet gives the button fixed colours with no disabled variant, so dimming is done
    // by this effect instead. The button takes ownership of it, and refresh casts the button's
    // effect back to this exact type.
    auto* opacity = new QGraphicsOpacityEffect(m_processButton);
    m_processButton->setGraphicsEffect(opacity);
    footerLayout->addWidget(m_processButton);
    root->addWidget(footer);

    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_processButton, &QPushButton::clicked, m_controller, &FiscalQueueSheetController::processQueue);
    // Passes on the uuid rather than the row number, so the controller does not depend on the
    // row's position in the model.
    const auto open = [this](const QModelIndex& index) {
        m_controller->openRow(index.data(FiscalQueueModel::UuidRole).toString());
    };
    connect(m_list, &QListView::clicked, this, open);
    // Return on a focused row opens it too (a double click already did via clicked).
    connect(m_list, &QListView::activated, this, [this, open](const QModelIndex& index) {
        // A double click activates the row while the button is still down, whereas Return arrives
        // with no button held; this test lets only the latter through and avoids opening the row
        // twice.
        if (!QApplication::mouseButtons())
            open(index);
    });
    // A reset can take the list from empty to filled or back, so the visible page has to be chosen
    // again.
    connect(m_controller->model(), &QAbstractItemModel::modelReset, this, &FiscalQueueSheet::refresh);

    applyColors();
}

// Rebuilds the dialog's style sheet for the current theme. Secondary labels are matched by their
// dynamic "secondary" property, so a new label needs only that property to follow the theme.
void FiscalQueueSheet::applyColors()
{
    const bool dark = OrbelSurface::isDark(this);
    setStyleSheet(QStringLiteral("QDialog#FiscalQueueSheet { background: %1; }"
                                 "QListView#queueList { background: transparent; }"
                                 "QLabel[secondary=\"true\"] { color: %2; }")
                      .arg(FiscalSheetStyle::css(FiscalSheetStyle::background(dark)),
                           FiscalSheetStyle::css(OrbelSurface::secondaryText(dark))));
    // The rows are painted by the delegate rather than through the style sheet, so they are asked
    // to repaint explicitly.
    m_list->viewport()->update();
}

void FiscalQueueSheet::refresh()
{
    m_subtitle->setText(m_controller->subtitle());
    m_content->setCurrentIndex(m_controller->isEmpty() ? 1 : 0);
    m_processButton->setText(m_controller->buttonTitle());
    m_processButton->setEnabled(m_controller->buttonEnabled());
    // The cast is unchecked and holds only as long as build installs a QGraphicsOpacityEffect on
    // this button.
    static_cast<QGraphicsOpacityEffect*>(m_processButton->graphicsEffect())->setOpacity(m_controller->buttonOpacity());
}

void FiscalQueueSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs each time the dialog is shown, not just once, so a reused dialog starts from a reloaded
    // queue.
    m_controller->shown();
}

// The close button and Escape both go through QDialog::reject, which calls this virtual method, so
// the flag is dropped in one place whichever was used.
void FiscalQueueSheet::done(int result)
{
    // Any way of closing ends the sheet's turn, as "Cerrar" does.
    if (m_issuer && m_issuer->showQueue())
        m_issuer->setShowQueue(false);
    QDialog::done(result);
}
