// The real plug-in on Qt's offscreen platform: selector 1 opens the settings
// dialog over a host window of this process, and what the user does there
// comes back in the block and the default settings file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <string>

#include "abi/host_record.h"
#include "hostkit/filter_instance.h"
#include "hostkit/plugin_library.h"
#include "profiles/profile_store.h"
#include "tests/qt/qt_application.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {


QWidget* OpenDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FMSettings" && w->isVisible()) return w;
    return nullptr;
}

TEST(PluginDialog, ApplyThenOkComeBackInTheBlockAndTheDefaults) {
    testing::TestApplication();
    TempFolder appData;
    const ScopedEnv env("APPDATA", appData.Root());
    std::string error;
    auto plugin = hostkit::PluginLibrary::Open(CORVANE_PLUGIN_FILE, error);
    ASSERT_NE(plugin, nullptr) << error;

    QWidget host;
    host.setWindowTitle("Corvane");
    host.resize(320, 240);
    host.show();
    hostkit::SetMainWindow(int32_t(host.winId()));
    hostkit::FilterInstance instance(*plugin);
    ASSERT_EQ(instance.Call(host::kSelectorInitSettings), host::kResultSettingsReady);
    TFilterSettings* block = instance.settings();
    block->AdvancedSettings = 1;
    block->PreviewScaleX = -1.0f;
    block->PreviewCenterY = 0.25f;

    bool hostDisabledMeanwhile = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        hostDisabledMeanwhile = !host.isEnabled();
        dialog->findChild<QSlider*>("TBCLevel")->setValue(12);  // as a drag leaves it
        QTest::mouseClick(dialog->findChild<QPushButton*>("BApply"), Qt::LeftButton);
        dialog->findChild<QSlider*>("TBLLevel")->setValue(31);
        QTest::mouseClick(dialog->findChild<QPushButton*>("BOk"), Qt::LeftButton);
    });
    EXPECT_EQ(instance.Call(host::kSelectorSetup), 0);
    EXPECT_TRUE(hostDisabledMeanwhile);
    EXPECT_TRUE(host.isEnabled());
    EXPECT_EQ(OpenDialog(), nullptr);
    EXPECT_EQ(block->ColorLevel, 12.0f);
    EXPECT_EQ(block->LuminanceLevel, 31.0f);
    EXPECT_EQ(block->PreviewScaleX, -1.0f);  // the preview fields come back as they were
    EXPECT_EQ(block->PreviewCenterY, 0.25f);
    const std::string defaults =
        ReadBytes(appData.Path("Tarnwell/Corvane for Adobe Premiere/Corvane Default Settings.ini"));
    EXPECT_NE(defaults.find("LuminanceLevel=\"31\""), std::string::npos) << defaults;

    // Cancel without Apply leaves the block's content as it was.
    std::string before(reinterpret_cast<const char*>(block), sizeof(TFilterSettings));
    QTimer::singleShot(0, [&] {
        QWidget* dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QSlider*>("TBLLevel")->setValue(5);
        QTest::mouseClick(dialog->findChild<QPushButton*>("BCancel"), Qt::LeftButton);
    });
    EXPECT_EQ(instance.Call(host::kSelectorSetup), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), sizeof(TFilterSettings)), before);
    hostkit::SetMainWindow(0);
}

}  // namespace
}  // namespace corvane
