#include "app/startup.h"

#include "app/demo_mode.h"
#include "meter/hid_layer.h"


namespace Startup {
bool applyArguments(const QStringList &arguments, const QString &applicationDir, QString *error) {
    if (!arguments.contains(QLatin1String(DemoMode::Flag)))
        return true;
    if (DemoMode::enable(applicationDir))
        return true;
    *error = QStringLiteral("The simulated meter for --demo was not found; looked in: ") +
             DemoMode::simulatorCandidates(applicationDir).join(QStringLiteral(", "));
    return false;
}

void registerHidLayer() {
    HidLayer::instance(); // reports a library it cannot open on the debug console
}
} // namespace Startup
