// The one QApplication of a Qt test program: made on first use and destroyed
// when all tests are done. Left to the exit handlers it would be destroyed
// after Qt's own statics that were made later, and crash there.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

namespace corvane {

class TestApplication : public ::testing::Environment {
public:
    static QApplication& Get() {
        if (app_ == nullptr) {
            static int argc = 1;
            static char name[] = "corvane_qt_test";
            static char* argv[] = {name, nullptr};
            app_ = new QApplication(argc, argv);
        }
        return *app_;
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    static inline QApplication* app_ = nullptr;
};

// Registered once per program, before the tests run.
inline ::testing::Environment* const kTestApplicationTearDown =
    ::testing::AddGlobalTestEnvironment(new TestApplication);

}  // namespace corvane
