/*
 * Shows the manual as a search field and a list beside one page, and leaves the choice of article
 * to a HelpController that it owns as a child object. Typing goes to setQuery() and a new current
 * row to select(); neither touches the page directly. The controller answers with queryChanged or
 * selectedChanged, and both lead to rebuildList() followed by showCurrent(), which read the new
 * state back. The constructor ends with the same two calls, since no signal announces the starting
 * state.
 */
#include "HelpOrbelView.h"

#include "HelpController.h"
#include "MakerSite.h"
#include "ui/AppAppearance.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/ReadingDirection.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

HelpOrbelView::HelpOrbelView(const QString& query, QWidget* parent)
    : QWidget(parent)
    , m_controller(new HelpController(query, this))
{
    setObjectName(QStringLiteral("helpView"));
    setMinimumSize(720, 480);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);

    auto* left = new QWidget(splitter);
    left->setMinimumWidth(220);
    left->setMaximumWidth(300);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto* searchRow = new QWidget(left);
    searchRow->setAutoFillBackground(true);
    searchRow->setBackgroundRole(QPalette::Base);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(10, 10, 10, 10);
    searchLayout->setSpacing(8);
    auto* glass = new QLabel(searchRow);
    glass->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 16, palette().color(QPalette::PlaceholderText)));
    // Takes the starting query before textChanged is connected, so the controller, which got the
    // same text in its constructor, is not called for it.
    m_search = new QLineEdit(query, searchRow);
    m_search->setObjectName(QStringLiteral("helpSearch"));
    m_search->setFrame(false);
    m_search->setClearButtonEnabled(true);
    searchLayout->addWidget(glass);
    searchLayout->addWidget(m_search, 1);
    m_list = new QListWidget(left);
    m_list->setObjectName(QStringLiteral("helpList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(16, 16));
    m_list->setSpacing(1);
    leftLayout->addWidget(searchRow);
    leftLayout->addWidget(m_list, 1);

    m_pages = new QStackedWidget(splitter);
    m_pages->setMinimumWidth(420);

    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* article = new QWidget(scroll);
    auto* articleLayout = new QVBoxLayout(article);
    articleLayout->setContentsMargins(28, 28, 28, 28);
    articleLayout->setSpacing(14);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    m_icon = new QLabel(article);
    m_title = new QLabel(article);
    m_title->setObjectName(QStringLiteral("helpTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(18);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    ReadingDirection::keepLeading(m_title);
    titleRow->addWidget(m_icon);
    titleRow->addWidget(m_title, 1);
    m_body = new QLabel(article);
    m_body->setObjectName(QStringLiteral("helpBody"));
    m_body->setWordWrap(true);
    // Plain text keeps the line feeds of the articles as written; read as rich text, they would
    // collapse into spaces.
    m_body->setTextFormat(Qt::PlainText);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_body->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    ReadingDirection::keepLeading(m_body);
    QFont bodyFont = m_body->font();
    bodyFont.setPointSizeF(10.5);
    m_body->setFont(bodyFont);
    m_siteButton = new QPushButton(QStringLiteral("Abrir ") + MakerSite::domain(), article);
    m_siteButton->setObjectName(QStringLiteral("helpSiteButton"));
    m_siteButton->setDefault(true);
    // The address is read at the click, while the button's label keeps the domain it was built
    // with.
    connect(m_siteButton, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(MakerSite::address()); });
    articleLayout->addLayout(titleRow);
    articleLayout->addWidget(m_body);
    articleLayout->addWidget(m_siteButton, 0, Qt::AlignLeading);
    articleLayout->addStretch(1);
    scroll->setWidget(article);
    // Becomes page 0, and the empty state added further down becomes page 1. showCurrent() picks
    // them by these numbers, so the order of the two calls matters.
    m_pages->addWidget(scroll);

    auto* empty = new QWidget(m_pages);
    empty->setObjectName(QStringLiteral("helpEmpty"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(40, 40, 40, 40);
    emptyLayout->setSpacing(10);
    emptyLayout->addStretch(1);
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(Icons::tinted(QStringLiteral("doc.text.magnifyingglass"), 40, palette().color(QPalette::PlaceholderText)));
    emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyTitle = new QLabel(empty);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    QFont headline = m_emptyTitle->font();
    headline.setBold(true);
    m_emptyTitle->setFont(headline);
    auto* emptyHint = new QLabel(QStringLiteral("Pruebe con venta, Yappy, QR o permiso."), empty);
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyHint->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(m_emptyTitle);
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch(1);
    m_pages->addWidget(empty);

    splitter->addWidget(left);
    splitter->addWidget(m_pages);
    splitter->setStretchFactor(1, 1);
    // Together 860, the width HelpOrbelWindow gives the window. When the window grows, the page
    // takes the extra width, as it alone was given a stretch factor.
    splitter->setSizes({250, 610});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    connect(m_search, &QLineEdit::textChanged, m_controller, &HelpController::setQuery);
    // When a new query drops the chosen article, the list is rebuilt twice: at queryChanged no row
    // is marked and the page shows the first hit, then selectedChanged follows and that row is
    // marked.
    connect(m_controller, &HelpController::queryChanged, this, [this] {
        rebuildList();
        showCurrent();
    });
    connect(m_controller, &HelpController::selectedChanged, this, [this] {
        rebuildList();
        showCurrent();
    });
    // The id is copied out of the item before select() runs, because the rebuild that a new choice
    // sets off deletes every row, this one included. A null item means that the list has no
    // current row.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!m_rebuilding && item)
            m_controller->select(item->data(Qt::UserRole).toString());
    });
    connect(&AppAppearance::shared(), &AppAppearance::languageChanged, this, &HelpOrbelView::retranslate);

    retranslate();
    rebuildList();
    showCurrent();
}

HelpOrbelView::~HelpOrbelView() = default;

// Covers the two texts here that come from L10n. The article titles, their texts and the hint are
// fixed Spanish, so a language change needs no rebuild of the list.
void HelpOrbelView::retranslate()
{
    m_search->setPlaceholderText(L10n::t(QStringLiteral("help.search")));
    m_emptyTitle->setText(L10n::t(QStringLiteral("help.empty")));
}

void HelpOrbelView::rebuildList()
{
    // Set while the list is emptied and refilled, so that a currentItemChanged caused by clear()
    // or setCurrentItem() is not passed on as a choice made by the user.
    m_rebuilding = true;
    m_list->clear();
    const QList<HelpArticle> hits = m_controller->filtered();
    for (const HelpArticle& article : hits) {
        auto* item = new QListWidgetItem(Icons::icon(article.icon), article.title, m_list);
        item->setData(Qt::UserRole, article.id);
        if (article.id == m_controller->selected())
            m_list->setCurrentItem(item);
    }
    m_rebuilding = false;
}

void HelpOrbelView::showCurrent()
{
    const auto article = m_controller->current();
    // Happens only when the search has no hits. The labels of page 0 keep their old content,
    // hidden behind the empty page, until an article is shown again.
    if (!article) {
        m_pages->setCurrentIndex(1);
        return;
    }
    m_pages->setCurrentIndex(0);
    m_icon->setPixmap(Icons::tinted(article->icon, 22, QColor::fromRgbF(0.25f, 0.48f, 0.86f)));
    m_title->setText(article->title);
    m_body->setText(article->body);
    m_siteButton->setVisible(article->id == QLatin1String("web"));
}
