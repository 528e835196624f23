#pragma once

#include "AppLang.h"

class QPalette;

// Applies the look and language to the running application: Fusion style,
// the Breeze icon theme, our light and dark palettes, the layout direction
// (right to left for Arabic) and the default locale.
namespace UiTheme {

QPalette palette(bool dark);
void applyStyle();
void applyPalette(bool dark);
void applyLanguage(AppLang language);

} // namespace UiTheme
