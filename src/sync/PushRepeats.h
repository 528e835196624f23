#pragma once

#include "backend/APIClient.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The repeat rules of the outbox's rows, kind by kind: whether a row may
// simply go again after a send that got no answer, and the Repeat of a row
// whose content a screen also sends, so that the memory of writes that may
// have arrived is one, whichever road a write took.
namespace pushrepeats {

// Whether the row's request may be repeated without harm: an update or a
// signature sets the same content again. An expense update that adds a
// payment does not (paid twice), nor a job sheet's note or status change
// (one more activity each time).
bool repeatsSafely(const QString& kind, const QJsonObject& payload);

// The Repeat of the screen that writes the same content online: a job
// sheet's note, status change or edit (known by its content), a purchase
// (looked for among the supplier's purchases of that day). None for a row
// that repeats safely or that no screen sends itself.
std::optional<APIClient::Repeat> repeatOf(const QString& kind, const QJsonObject& payload);

} // namespace pushrepeats
