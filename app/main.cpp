// The Veltrin program. It runs in the desktop session until it is quit.

#include "app/VeltrinApp.hpp"

#include <QtQml/qqmlextensionplugin.h>

// Pulls the QML modules' plugins into the program, then leaves the whole run to
// VeltrinApp::main(), whose result is the exit code. A statically linked plugin needs such an
// import: without it the linker can drop the module and its QML import fails at run time.
Q_IMPORT_QML_PLUGIN(Veltrin_AppPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_App_PermissionsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_WindowPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_InsightsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_DictationPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Personal_RevealPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_FlowPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_QuickTestPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_LanguagesPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_WelcomePlugin)

int main(int argc, char** argv)
{
    return veltrin::VeltrinApp::main(argc, argv);
}
