#pragma once

#include "catalog/ProductHubRoute.h"

#include <QList>
#include <QWidget>

class AuthSession;
class QPushButton;
class QVBoxLayout;

// The products section: a collapsible sidebar of the pages the user may
// open and the page of the chosen route, built afresh on every switch.
class ProductHubView : public QWidget
{
    Q_OBJECT
public:
    explicit ProductHubView(AuthSession& session, QWidget* parent = nullptr);
    ~ProductHubView() override;

    static QList<ProductHubRoute> mainRoutes();
    static QList<ProductHubRoute> settingsRoutes();
    static QString title(ProductHubRoute route);
    static QString icon(ProductHubRoute route);
    // The routes the session's rights allow, in table order.
    static QList<ProductHubRoute> visibleRoutes(const AuthSession& session);

    ProductHubRoute route() const { return m_route; }
    // The sidebar entry marked as current: the route's, except that a new
    // product's editor open over the list marks "Agregar producto", as that
    // is the page shown.
    ProductHubRoute highlightedRoute() const { return m_highlighted; }
    bool collapsed() const { return m_collapsed; }
    bool settingsExpanded() const { return m_settingsExpanded; }
    QWidget* page() const { return m_page; }
    // The sidebar's route buttons as shown now, in order.
    QList<QPushButton*> routeButtons() const;

    void setRoute(ProductHubRoute route);
    void setCollapsed(bool collapsed);
    void setSettingsExpanded(bool expanded);

Q_SIGNALS:
    void routeChanged(ProductHubRoute route);

private:
    void rebuildSidebar();
    void showPage();
    QWidget* buildPage(ProductHubRoute route);
    void followEditor();

    AuthSession& m_session;
    ProductHubRoute m_route = ProductHubRoute::list;
    ProductHubRoute m_highlighted = ProductHubRoute::list;
    bool m_collapsed = false;
    bool m_settingsExpanded = false;
    QWidget* m_sidebar = nullptr;
    QPushButton* m_headerButton = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<QPushButton*> m_routeButtons;
    QVBoxLayout* m_pageHost = nullptr;
    QWidget* m_page = nullptr;
};
