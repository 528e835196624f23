#pragma once

#include <QList>
#include <QString>

// The fifteen hardware tests of a repair examination, in card order.
namespace HardwareExamCatalog {

struct Test {
    QString key;    // "display", "touch", ...
    QString label;  // Spanish: printed and saved on the job sheet
    QString symbol; // icon name of the symbol table (src/ui/Icons)
};

const QList<Test>& tests();
// The test's name on screen, in the chosen language.
QString shownTitle(const Test& test);

} // namespace HardwareExamCatalog
