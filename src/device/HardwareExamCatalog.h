#pragma once

#include <QList>
#include <QString>

// The fifteen hardware tests of a repair examination, in card order.
namespace HardwareExamCatalog {

struct Test {
    QString key;    // "display", "touch", ...
    QString label;  // Spanish, shown and printed
    QString symbol; // icon name of the symbol table (src/ui/Icons)
};

const QList<Test>& tests();

} // namespace HardwareExamCatalog
