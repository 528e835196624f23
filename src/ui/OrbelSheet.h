#pragma once

#include <QDialog>

class QVBoxLayout;
class OrbelPopupHeader;

// A sheet: a window-modal dialog without title bar, a tinted header bar on
// top (OrbelPopupHeader) and the glass background below it, shown the
// program's way (SheetPresenter). Callers fill header() and body().
class OrbelSheet : public QDialog {
    Q_OBJECT
public:
    explicit OrbelSheet(QWidget* parent = nullptr);

    OrbelPopupHeader* header() const { return m_header; }
    QWidget* body() const { return m_body; }

private:
    OrbelPopupHeader* m_header = nullptr;
    QWidget* m_body = nullptr;
};
