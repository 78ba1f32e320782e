// A second process for the defaults tests: `defaults_tool <file> <key> <text>`
// stores one text value the way another program (the installer) would.

#include "platform/core/Defaults.hpp"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    veltrin::platform::Defaults defaults(args[1]);
    return defaults.set(args[2], args[3]) ? 0 : 1;
}
