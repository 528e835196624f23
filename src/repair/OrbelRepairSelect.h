#pragma once

#include "repair/RepairOption.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>

class QFrame;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class RepairOptionListModel;

// A searchable single choice over repair options: closed, a field showing
// the chosen option's name (the placeholder when none matches); clicked, a
// popover with a search field, a none row and the matching options. The
// caller owns the selection (0 is none): setSelection() shows it,
// selectionChanged() and then onSelect report every pick, also of the row
// already chosen.
class OrbelRepairSelect : public QAbstractButton
{
    Q_OBJECT
public:
    OrbelRepairSelect(const QString& placeholder, qint64 selection, const QList<RepairOption>& options,
                      const QString& icon, std::function<void()> onSelect = {}, QWidget* parent = nullptr);
    ~OrbelRepairSelect() override;

    qint64 selection() const { return m_selection; }
    void setSelection(qint64 id);
    const QList<RepairOption>& options() const { return m_options; }
    void setOptions(const QList<RepairOption>& options);
    QString placeholder() const { return m_placeholder; }

    // The name of the first option with the selection's id, else the placeholder.
    QString selectedName() const;
    // Whether the closed field shows a choice (the text colour) or not (secondary).
    bool showsChoice() const { return m_selection != 0; }
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    QList<RepairOption> filtered() const { return RepairOptions::filtered(m_options, m_query); }

    bool isOpen() const;
    // The popover, while it exists (made at the first opening).
    QFrame* popup() const { return m_popup; }

    QSize sizeHint() const override;

public Q_SLOTS:
    void openPopup();
    // What clicking a row does: selection, close, empty query, onSelect.
    void choose(qint64 id);

Q_SIGNALS:
    void selectionChanged(qint64 id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildPopup();
    void refreshPopup();

    QString m_placeholder;
    qint64 m_selection = 0;
    QList<RepairOption> m_options;
    QString m_icon;
    std::function<void()> m_onSelect;
    QString m_query;
    QPointer<QFrame> m_popup;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QStackedWidget* m_pages = nullptr;
    QListView* m_list = nullptr;
    RepairOptionListModel* m_model = nullptr;
};
