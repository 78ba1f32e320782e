#pragma once
// The onboarding's QML modules, imported into a test executable that shows
// the flow (each executable includes this once).

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_FlowPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_QuickTestPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_LanguagesPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_WelcomePlugin)
