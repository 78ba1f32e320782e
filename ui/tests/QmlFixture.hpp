#pragma once
// Loads small QML snippets of the "Veltrin.Ui" module with the UI layer
// registered, fails on any QML warning, and renders items offscreen into
// PNGs under the build folder's test output so a person can look at them.

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace veltrin::testing {

class QmlFixture : public ::testing::Test {
protected:
    QmlFixture();
    ~QmlFixture() override;

    // A snippet's root item, shown in its own window; null (with a test
    // failure) on errors or warnings.
    QQuickItem* load(const QString& qml, bool dark);
    // Grabs the item's window over the page colour of the appearance and
    // writes <name>-light.png or <name>-dark.png.
    QImage render(QQuickItem& item, bool dark, const QString& name);
    static int inkedPixels(const QImage& image);

    std::unique_ptr<QQmlEngine> engine;
    QStringList warnings;
    std::vector<std::unique_ptr<QQuickWindow>> windows;
};

} // namespace veltrin::testing
