#pragma once

#include <QColor>

// The colours of a hardware check's mark (works, damaged, not checked),
// shared by the repair wizard's exam and the panic analyser's exam card so
// both read alike and pass contrast in light and dark.
namespace InspectionColours {

enum class Mark { good, damaged, notApplicable };

// The mark's own colour: borders and washes.
QColor tint(Mark mark, bool dark);
// The fill of a chosen mark's chip; white text reads on it.
QColor fill(Mark mark, bool dark);
// The text of an unchosen mark's chip, on the tint's wash.
QColor ink(Mark mark, bool dark);

} // namespace InspectionColours
