#pragma once
// Loads small QML snippets with the UI layer registered (the "Veltrin.Ui"
// module and whatever modules the test imports), fails on any QML warning,
// and renders items offscreen into PNGs under the test's output folder so a
// person can look at them.

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace veltrin::platform {
class Appearance;
}

namespace veltrin::testing {

class QmlFixture : public ::testing::Test {
protected:
    // PNGs go to `outputFolder` (made when needed).
    explicit QmlFixture(QString outputFolder);
    ~QmlFixture() override;

    // A snippet's root item, shown in its own window; null (with a test
    // failure) on errors or warnings.
    QQuickItem* load(const QString& qml, bool dark);
    // Grabs the item's window over the page colour of the appearance and
    // writes <name>-light.png or <name>-dark.png.
    QImage render(QQuickItem& item, bool dark, const QString& name);
    static int inkedPixels(const QImage& image);
    // The appearance the snippets follow; load() chooses light or dark.
    static platform::Appearance& appearance();

    QString outputFolder;
    std::unique_ptr<QQmlEngine> engine;
    QStringList warnings;
    std::vector<std::unique_ptr<QQuickWindow>> windows;
};

} // namespace veltrin::testing
