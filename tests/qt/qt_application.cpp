/*
 * Keeps one QApplication for all Qt tests in a googletest global environment: TestApplication
 * builds it on first call and TearDown destroys it once the tests have run.
 */
#include "tests/qt/qt_application.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvane::testing {

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    QApplication& Application() {
        if (!app_) app_ = std::make_unique<QApplication>(argc_, argv_);
        return *app_;
    }
    void TearDown() override { app_.reset(); }

private:
    // Members, because QApplication keeps referring to argc and argv for its whole life.
    int argc_ = 1;
    char name_[16] = "qt_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

QtApplicationEnvironment* const environment = static_cast<QtApplicationEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment));

}  // namespace

QApplication& TestApplication() { return environment->Application(); }

}  // namespace corvane::testing
