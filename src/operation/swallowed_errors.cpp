// SPDX-License-Identifier: MIT
#include "operation/swallowed_errors.h"

#include <QLoggingCategory>
#include <QString>

#include <exception>

// Rethrows the exception being handled to learn its type and logs its text at debug level, or
// "unknown error" when it is no std::exception.
Q_LOGGING_CATEGORY(lcOperation, "joulix.operation")

void logSwallowed(const char *where) {
    QString what = QStringLiteral("unknown error");
    try {
        throw;
    } catch (const std::exception &e) {
        what = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    qCDebug(lcOperation, "%s failed: %s", where, qPrintable(what));
}
