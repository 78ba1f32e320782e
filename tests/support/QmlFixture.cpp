/*
 * Loads QML snippets into windows of their own, renders them to images and fails the test on any
 * QML warning. The constructor sets up the engine whose warnings are collected; load() gives the
 * item that render() grabs, and inkedPixels() measures the result. The appearance is shared by all
 * fixtures of the process, so each load() sets it anew.
 */
#include "tests/support/QmlFixture.hpp"

#include "platform/ui/Appearance.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/UiQml.hpp"
#include "ui/Surface.hpp"

#include <QDir>
#include <QQmlComponent>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)

namespace veltrin::testing {

namespace {
platform::ReduceMotion& reduceMotion()
{
    static platform::ReduceMotion r;
    return r;
}
} // namespace

platform::Appearance& QmlFixture::appearance()
{
    static platform::Appearance a;
    return a;
}

QmlFixture::QmlFixture(QString outputFolder)
    : outputFolder(std::move(outputFolder))
{
    // The registration holds for the whole process, so it runs once, with objects that are static
    // and outlive each engine.
    static const bool registered = [] {
        platform::registerUiQmlTypes(appearance(), reduceMotion());
        return true;
    }();
    Q_UNUSED(registered);
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(engine.get(), &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
        for (const auto& e : list)
            warnings << e.toString();
    });
}

QmlFixture::~QmlFixture()
{
    // The items go while their engine still exists, and warnings from their teardown are still
    // counted below.
    windows.clear();
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}

QQuickItem* QmlFixture::load(const QString& qml, bool dark)
{
    // Set before the item is created, so its first bindings already see the right appearance.
    appearance().setChoice(dark);
    QQmlComponent component(engine.get());
    component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/test/Snippet.qml")));
    auto window = std::make_unique<QQuickWindow>();
    QObject* object = component.create();
    auto* item = qobject_cast<QQuickItem*>(object);
    EXPECT_TRUE(item) << qPrintable(component.errorString());
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
    if (!item) {
        delete object;
        return nullptr;
    }
    item->setParentItem(window->contentItem());
    // setParentItem() only places the item in the scene; this makes the window its owner, which
    // deletes it.
    item->setParent(window.get());
    item->setPosition({ 12, 12 });
    // Leaves 12 pixels on each side: an item of 100 x 40 gets a window of 124 x 64.
    window->resize(int(item->width()) + 24, int(item->height()) + 24);
    window->setColor(Surface::color(Surface::Name::page, dark));
    window->show();
    windows.push_back(std::move(window));
    return item;
}

QImage QmlFixture::render(QQuickItem& item, bool dark, const QString& name)
{
    QQuickWindow* window = item.window();
    // The item may have changed its size since load().
    window->resize(int(item.width()) + 24, int(item.height()) + 24);
    const QImage image = window->grabWindow();
    QDir().mkpath(outputFolder);
    image.save(outputFolder + u'/' + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
    return image;
}

int QmlFixture::inkedPixels(const QImage& image)
{
    // The corner lies in the margin load() leaves around the item, so it normally shows the
    // window's plain colour.
    const QColor background = image.pixelColor(0, 0);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) != background;
    return count;
}

} // namespace veltrin::testing
