// Build tool: writes the application's icons into the bundle's
// Contents/Resources/icons, where the desktop registration takes them from:
// "48.png", "128.png", "256.png" and "scalable.svg".
//
//   veltrin_icons <folder>

#include "platform/desktop/DesktopRegistration.hpp"
#include "ui/AppIcon.hpp"

#include <QDir>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "%s: cannot make %s\n", argv[0], argv[1]);
        return 1;
    }
    for (const int size : veltrin::platform::DesktopRegistration::pngSizes) {
        const QString path = folder + QStringLiteral("/%1.png").arg(size);
        if (!veltrin::AppIcon::render(size).save(path, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(path));
            return 1;
        }
    }
    QSaveFile svg(folder + QStringLiteral("/scalable.svg"));
    if (!svg.open(QIODevice::WriteOnly) || svg.write(veltrin::AppIcon::svg()) < 0 || !svg.commit()) {
        std::fprintf(stderr, "%s: cannot write the scalable icon\n", argv[0]);
        return 1;
    }
    return 0;
}
