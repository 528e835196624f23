#pragma once

#include <QFrame>

class QLineEdit;
class QListView;
class QModelIndex;
class QToolButton;
class OrbelSelectFilter;
class OrbelSelectModel;

// The popup list of an OrbelSelect: a Qt::Popup window (a click outside
// closes it) holding the search row and the filtered list. Drawn in the
// menu scheme: the chosen theme, or the desktop's for "system".
class OrbelSelectPopup : public QFrame {
    Q_OBJECT
public:
    OrbelSelectPopup(OrbelSelectModel* model, QWidget* owner);

    void setSearchable(bool searchable);
    void setIcon(const QString& symbol);
    void setQuery(const QString& query);
    QString query() const;
    OrbelSelectFilter* filter() const { return m_filter; }
    QListView* list() const { return m_list; }
    QLineEdit* searchField() const { return m_search; }

    // Shows the popup under `anchor` (a point in global coordinates).
    void popUp(const QWidget* anchor);
    // The list's height for the current number of filtered rows.
    int listHeight() const;
    static bool menuSchemeIsDark();

Q_SIGNALS:
    void picked(const QVariant& value);
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rowClicked(const QModelIndex& index);
    void updateGeometryForRows();
    void applyScheme();

    OrbelSelectFilter* m_filter = nullptr;
    QWidget* m_searchRow = nullptr;
    QFrame* m_divider = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QListView* m_list = nullptr;
    QString m_icon;
    bool m_dark = false;
};
