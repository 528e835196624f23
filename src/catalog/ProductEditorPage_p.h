#pragma once

// Pieces shared by the files of the product editor (ProductEditorPage*.cpp);
// not for other units.
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace ProductEditorParts {

// The picture a draft holds as base64 text, or a null image.
QImage pictureFromBase64(const std::optional<QString>& base64);
// `fields` side by side at their top, re-parented to one row of `parent`.
QWidget* row(QWidget* parent, const QList<QWidget*>& fields);

} // namespace ProductEditorParts
