#pragma once

class QString;

// The one comparison key for text typed or scanned by people: case folded
// and without accents ("Café" and "CAFE" give the same key). Used wherever a
// typed code must match a stored one whatever its letter case or accents.
QString foldCaseAndAccents(const QString& text);
