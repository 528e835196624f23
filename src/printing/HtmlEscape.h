#pragma once

class QString;

// Makes a value safe inside generated HTML text and quoted attributes:
// & < > " and ' become entities. Every outside value goes through here once.
QString htmlEscape(const QString& value);
