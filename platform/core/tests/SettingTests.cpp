/*
 * Drives one Setting, created by a QML engine, against the store behind Defaults::standard(): a
 * write to the store has to show in the property, and a write to the property has to reach the
 * store.
 */
#include "platform/core/Defaults.hpp"
#include "platform/core/Setting.hpp"

#include "tests/support/TemporaryHome.hpp"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

TEST(Setting, bindsAKeyBothWaysAndFallsBackWhileAbsentOrMistyped)
{
    // Declared first, so it is destroyed after the engine and the setting.
    testing::TemporaryHome home;
    Setting::registerQmlType();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(import QtQml; import Veltrin.Platform.Core 1.0
        Setting { key: "sounds"; fallback: true })",
        QUrl());
    std::unique_ptr<QObject> setting(component.create());
    ASSERT_TRUE(setting) << component.errorString().toStdString();

    EXPECT_EQ(setting->property("value"), QVariant(true));
    Defaults::standard().set(QStringLiteral("sounds"), false);
    EXPECT_EQ(setting->property("value"), QVariant(false));
    // A text does not fit the boolean fallback, so the value returns to true instead of keeping
    // the stored false.
    Defaults::standard().set(QStringLiteral("sounds"), QStringLiteral("loud"));
    EXPECT_EQ(setting->property("value"), QVariant(true));

    setting->setProperty("value", false);
    EXPECT_EQ(Defaults::standard().boolean(QStringLiteral("sounds")), false);
}

} // namespace
} // namespace veltrin::platform
