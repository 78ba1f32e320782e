#pragma once
// Offscreen pictures of the scenes, at scale 2 on the scene background, for
// the eye: written to the build folder's test output.

#include "platform/layers/Layer.hpp"
#include "platform/layers/LayerRenderer.hpp"
#include "ui/SceneTokens.hpp"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

namespace veltrin::testing {

inline QImage renderOn(const platform::Layer& layer, const SceneTokens& tokens, double t, QSizeF size = { 272, 280 })
{
    QImage image(int(size.width() * 2), int(size.height() * 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(tokens.background);
    QPainter painter(&image);
    platform::LayerRenderer::paint(painter, layer, t, 2);
    return image;
}

inline bool saveRender(const QImage& image, const QString& name, bool dark)
{
    const QString folder = QStringLiteral(VELTRIN_TEST_OUTPUT);
    QDir().mkpath(folder);
    return image.save(folder + u'/' + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
}

} // namespace veltrin::testing
