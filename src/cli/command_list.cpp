// SPDX-License-Identifier: MIT
// joulix-cli list: the meters plugged in, as a table or as JSON.
#include "cli/cli_commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Writes both ids as hexadecimal, padded with zeros to four digits: 0x12 and 0xab34 give
// 0012:ab34.
QString idText(const DeviceEntry &d) {
    return QStringLiteral("%1:%2").arg(d.vendorId, 4, 16, QLatin1Char('0')).arg(d.productId, 4, 16, QLatin1Char('0'));
}

// The fields are joined with + rather than arg(), so a percent sign in a device's own text stays
// as it is.
QByteArray listText(const QList<DeviceEntry> &meters) {
    // SERIAL last: --serial is how a script picks a meter.
    QString text = QStringLiteral("PATH\tID\tPRODUCT\tMANUFACTURER\tSERIAL\n");
    for (const DeviceEntry &d : meters)
        text += d.path + QLatin1Char('\t') + idText(d) + QLatin1Char('\t') + d.productName + QLatin1Char('\t') +
                d.manufacturer + QLatin1Char('\t') + d.serialNumber + QLatin1Char('\n');
    return text.toUtf8();
}

// The ids are plain JSON numbers here, not the hexadecimal text of the table: 0x12 appears as 18.
QByteArray listJson(const QList<DeviceEntry> &meters) {
    QJsonArray array;
    for (const DeviceEntry &d : meters) {
        QJsonObject meter;
        meter.insert(QStringLiteral("path"), d.path);
        meter.insert(QStringLiteral("vendor_id"), d.vendorId);
        meter.insert(QStringLiteral("product_id"), d.productId);
        meter.insert(QStringLiteral("product"), d.productName);
        meter.insert(QStringLiteral("manufacturer"), d.manufacturer);
        meter.insert(QStringLiteral("serial"), d.serialNumber);
        array.append(meter);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}
} // namespace

QCoro::Task<int> CliCommands::list(CliContext &context, const Cli::Options &options) {
    QList<DeviceEntry> meters;
    if (auto failed = co_await CliSteps::scan(context, meters))
        co_return *failed;
    // Comes before the check for an empty list, so a script asking for JSON gets an empty array,
    // while the text form gives a note and no header. Finding no meter is not a failure here,
    // unlike in download --all.
    if (options.json)
        co_return context.out.writeOutput(listJson(meters));
    if (meters.isEmpty()) {
        context.out.note(QStringLiteral("no meter found"));
        co_return Cli::Ok;
    }
    co_return context.out.writeOutput(listText(meters));
}
