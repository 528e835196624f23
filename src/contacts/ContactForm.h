#pragma once

#include "ui/ContactDraft.h"

#include <QJsonObject>

// The contact form as the server takes it and gives it back: one reading for
// the contacts section's sheet and the counter's customer sheet, so a field
// either one offers is sent, and loaded again when the contact is edited.

// Every field of the form, trimmed; a blank field is left out (an edit writes
// only what changed over the stored contact: contactOverStored).
QJsonObject contactFormBody(const ContactDraft& draft);

// A server contact as the form shows it. `fallback` gives the id and fills
// what the server's object lacks: its type, name, company and mobile.
ContactDraft contactDraftFrom(const QJsonObject& contact, const ContactDraft& fallback);
