#pragma once

#include <QString>

namespace orbel::test {

// The fresh temporary folder that HOME and the XDG folders of this test
// program point at; removed when the program ends.
QString homePath();

// Points HOME and the XDG folders at a new temporary folder (or at the
// folder ORBEL_TEST_HOME names, kept at the end: a child program a test
// starts again finds its files there). Called by the shared test main before
// the application object exists, and again before each test, so that no
// test finds another one's files (tests run shuffled and twice in one
// program).
void setUpTemporaryHome();

// Removes the temporary homes (end of the program).
void tearDownTemporaryHome();

} // namespace orbel::test
