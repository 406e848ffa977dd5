// The one QApplication of the Qt tests: made on first use, destroyed when
// the tests are done (not at exit, where Qt's own statics are already gone).
#pragma once

#include <QApplication>

namespace corvane::testing {

QApplication& TestApplication();

}  // namespace corvane::testing
