#include "app/demo_mode.h"

#include <QDir>
#include <QFileInfo>

namespace DemoMode {
QStringList simulatorCandidates(const QString &applicationDir) {
    const QDir dir(applicationDir);
#ifdef _WIN32
    const QString file = QStringLiteral("joulix_sim.dll");
    return {dir.filePath(file), dir.filePath(QStringLiteral("../sim/") + file)};
#else
    const QString file = QStringLiteral("libjoulix_sim.so");
    return {QDir::cleanPath(dir.filePath(QStringLiteral("../lib/joulix/") + file)),
            QDir::cleanPath(dir.filePath(QStringLiteral("../sim/") + file)),
            QDir::cleanPath(dir.filePath(QStringLiteral("../../sim/") + file))};
#endif
}

QString locateSimulator(const QString &applicationDir) {
    for (const QString &candidate : simulatorCandidates(applicationDir))
        if (QFileInfo(candidate).isFile())
            return candidate;
    return {};
}

bool enable(const QString &applicationDir) {
    const QString path = locateSimulator(applicationDir);
    if (path.isEmpty())
        return false;
    qputenv("JOULIX_HIDAPI_LIBRARY", QFile::encodeName(path));
    return true;
}
} // namespace DemoMode
