#pragma once

#include "OrbelSelectChoice.h"

#include <QAbstractButton>

class OrbelSelectModel;
class OrbelSelectPopup;

// The program's own drop-down: a field-like button showing the current
// choice that opens a popup list (optionally with a search field). The
// selection belongs to the caller: it is set with setSelection() and the
// control reports a pick with selectionChanged() and then chosen() (the
// "onSelect" callback; fired even when the same row is picked again).
class OrbelSelect : public QAbstractButton {
    Q_OBJECT
public:
    explicit OrbelSelect(QWidget* parent = nullptr);
    OrbelSelect(const QString& placeholder, const OrbelSelectChoices& choices, const QString& icon,
                bool searchable, QWidget* parent = nullptr);
    ~OrbelSelect() override;

    void setPlaceholder(const QString& placeholder);
    QString placeholder() const { return m_placeholder; }
    void setChoices(const OrbelSelectChoices& choices);
    const OrbelSelectChoices& choices() const;
    void setIcon(const QString& symbol);
    QString iconSymbol() const { return m_icon; }
    void setSearchable(bool searchable);
    bool isSearchable() const { return m_searchable; }

    QVariant selection() const { return m_selection; }
    // Sets the value without reporting a pick.
    void setSelection(const QVariant& value);

    // The first choice whose value equals the selection, or none.
    const OrbelSelectChoice* selected() const;
    // The text the button shows: the selected title or the placeholder.
    QString displayText() const;

    bool isOpen() const;
    OrbelSelectPopup* popup() const { return m_popup; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    void openPopup();
    // What clicking a row does: set the selection, close, clear the query,
    // then report the pick.
    void choose(const QVariant& value);

Q_SIGNALS:
    void selectionChanged(const QVariant& value);
    void chosen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void init();

    QString m_placeholder;
    QString m_icon;
    bool m_searchable = false;
    QVariant m_selection;
    OrbelSelectModel* m_model = nullptr;
    OrbelSelectPopup* m_popup = nullptr;
};
