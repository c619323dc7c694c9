// SPDX-License-Identifier: MIT
#include "app/demo_mode.h"

#include <QDir>
#include <QFileInfo>

#ifndef JOULIX_BUILD_TREE
#define JOULIX_BUILD_TREE ""
#endif
#ifndef JOULIX_BUILD_SIMULATOR_DIR
#define JOULIX_BUILD_SIMULATOR_DIR ""
#endif

namespace DemoMode {
namespace {
#ifdef _WIN32
const QString kSimulatorFile = QStringLiteral("joulix_sim.dll");
#else
const QString kSimulatorFile = QStringLiteral("libjoulix_sim.so");
#endif

// Symbolic links resolved where the folder exists, so a build tree reached
// through a link is still recognised.
QString normalisedDir(const QString &path) {
    // Empty when the path does not exist; the absolute path is then tidied as text only.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

bool isInside(const QString &dir, const QString &root) {
    // QDir takes an empty path as the current folder, so without this check an unset root would
    // match by working directory.
    if (root.isEmpty())
        return false;
    const QString d = normalisedDir(dir);
    const QString r = normalisedDir(root);
    // The added slash keeps /work/build2 from counting as inside /work/build. A root of "/"
    // already ends in one.
    return d == r || d.startsWith(r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/'));
}
} // namespace

BuildTree ownBuildTree() {
    return {QString::fromUtf8(JOULIX_BUILD_TREE), QString::fromUtf8(JOULIX_BUILD_SIMULATOR_DIR)};
}

QStringList simulatorCandidates(const QString &applicationDir, const BuildTree &buildTree) {
    const QDir dir(applicationDir);
#ifdef _WIN32
    QStringList candidates{QDir::cleanPath(dir.filePath(kSimulatorFile))};
#else
    // From /usr/bin this gives /usr/lib/joulix/libjoulix_sim.so.
    QStringList candidates{QDir::cleanPath(dir.filePath(QStringLiteral("../lib/joulix/") + kSimulatorFile))};
#endif
    // Added last, so the installed simulator wins when both exist, as locateSimulator() takes the
    // first match.
    if (!buildTree.simulatorDir.isEmpty() && isInside(applicationDir, buildTree.root))
        candidates << QDir::cleanPath(QDir(buildTree.simulatorDir).filePath(kSimulatorFile));
    return candidates;
}

QStringList simulatorCandidates(const QString &applicationDir) {
    return simulatorCandidates(applicationDir, ownBuildTree());
}

QString locateSimulator(const QString &applicationDir) {
    // A folder with the simulator's name does not count as a match.
    for (const QString &candidate : simulatorCandidates(applicationDir))
        if (QFileInfo(candidate).isFile())
            return candidate;
    return {};
}

bool enable(const QString &applicationDir) {
    const QString path = locateSimulator(applicationDir);
    if (path.isEmpty())
        return false;
    // Has to happen before the HID layer reads the variable. Child processes started later inherit
    // it too.
    qputenv("JOULIX_HIDAPI_LIBRARY", QFile::encodeName(path));
    return true;
}
} // namespace DemoMode
