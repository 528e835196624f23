#pragma once

#include <QString>

enum class AppSection;

// The translated title and the symbol name of a main-window section. The
// title is looked up on every call, so it follows the interface language.
namespace AppSectionInfo {

QString title(AppSection section);
QString icon(AppSection section);

} // namespace AppSectionInfo
