// SPDX-License-Identifier: MIT
#include "screens/home/download_all_flow.h"

#include "model/data_types.h"
#include "operation/operation_logic.h"
#include "screens/operation/option_card.h"
#include "screens/operation/series_selection_form.h"
#include "screens/shell/dialog_card.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {
using Line = MultiDownloadController::Line;
using LineState = MultiDownloadController::LineState;

// Gives a record count only while receiving or once added; the other states say in words how the
// download ended. There is no default case, so a compiler that checks switches over enums can
// point out a state added later.
QString lineText(const Line &line) {
    const QString who = line.label;
    switch (line.state) {
    case LineState::Receiving:
        return QStringLiteral("%1: %2 records so far").arg(who).arg(line.records);
    case LineState::Added:
        return QStringLiteral("%1: %2 records, on the chart").arg(who).arg(line.records);
    case LineState::Empty:
        return QStringLiteral("%1: no records").arg(who);
    case LineState::Failed:
        return QStringLiteral("%1: lost, no series").arg(who);
    case LineState::Cancelled:
        return QStringLiteral("%1: cancelled").arg(who);
    }
    // Reached only by a value outside the cases above; the row then shows the bare label.
    return who;
}

// The progress dialog: a line per meter, and Cancel for all of them. It
// closes once every meter's download has ended.
void showProgress(OperationLogic &logic, int meters) {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("downloadAllProgress"));
    card->setTitle(QStringLiteral("Receiving Data from %1 Meters...").arg(meters));
    card->setPreferredWidth(460);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    QList<QLabel *> labels;
    for (int i = 0; i < meters; ++i) {
        auto *label = new QLabel(body);
        label->setObjectName(QStringLiteral("meterProgress"));
        label->setTextFormat(Qt::PlainText); // names come from the meters
        column->addWidget(label);
        labels << label;
    }
    card->setContent(body);
    MultiDownloadController &multi = logic.multiDownload();
    // Cancel only asks the controller to stop; the dialog is closed by the subscription to running
    // below.
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [&multi] { multi.cancel(); });
    const auto show = [labels](const QList<Line> &lines) {
        // The counts of lines and labels can differ, so the loop ends at the shorter: with 2 lines
        // and 3 labels, the third label keeps its text.
        for (qsizetype i = 0; i < lines.size() && i < labels.size(); ++i)
            labels[i]->setText(lineText(lines[i]));
    };
    show(multi.lines());
    // The subscriptions live as long as the card.
    auto *holder = new QObject(card);
    // The callback holds plain label pointers, so this subscription must not outlast the card; the
    // holder, a child of the card, cancels it on destruction.
    auto lineWatch = std::make_shared<Subscription>(multi.lines.subscribe(show));
    QPointer<DialogCard> guard(card);
    // Watches the run as a whole, not single meters. The guard turns null once the card is
    // destroyed, so a late change closes nothing.
    auto endWatch = std::make_shared<Subscription>(multi.running.subscribe([guard](const bool &running) {
        if (!running && guard)
            closeAppDialogOf(guard);
    }));
    QObject::connect(holder, &QObject::destroyed, [lineWatch, endWatch] {
        lineWatch->cancel();
        endWatch->cancel();
    });
    openAppDialog(card, false);
}
} // namespace

namespace DownloadAllFlow {
// Builds the question and returns at once; the choices live in the fields and in a shared list
// until Download turns them into one request per meter. Cancel therefore leaves the chart
// untouched. The logic is captured by reference and has to outlive the dialog.
void ask(OperationLogic &logic, const QList<DeviceEntry> &meters) {
    if (meters.isEmpty())
        return;
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("downloadAll"));
    card->setTitle(QStringLiteral("Download All Meters"));
    card->setPreferredWidth(480);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *namesTitle = new QLabel(QStringLiteral("Series Names:"), body);
    QFont bold = namesTitle->font();
    bold.setBold(true);
    namesTitle->setFont(bold);
    column->addWidget(namesTitle);
    const QStringList defaults = defaultSeriesNames(meters);
    QList<QLineEdit *> names;
    // Field i, default i and meter i belong together, and the Download handler pairs them by that
    // index. It keeps its own copy of the meters, so a device list that changes while the dialog
    // is open cannot shift the pairs.
    for (qsizetype i = 0; i < meters.size(); ++i) {
        auto *field = new QLineEdit(body);
        field->setObjectName(QStringLiteral("meterSeriesName"));
        field->setMaxLength(kSeriesNameMaxLength);
        // The default shows as the hint and is used whole when nothing is typed;
        // a typed name is at most as long as anywhere else.
        field->setPlaceholderText(defaults[i]);
        field->setToolTip(meters[i].path);
        field->setMinimumHeight(36);
        column->addWidget(field);
        names << field;
    }
    column->addSpacing(10);
    auto *typeTitle = new QLabel(QStringLiteral("Data Types (one or two):"), body);
    typeTitle->setFont(bold);
    column->addWidget(typeTitle);
    // The types chosen, in the order chosen; the chart takes two at most, so
    // a third choice lets go of the first, and the last one cannot be let go.
    auto selected = std::make_shared<QList<Quantity>>(QList<Quantity>{Quantity::Power});
    // Shared rather than copied into the handlers: the first card's handler is connected while
    // this list is still empty, yet has to reach the cards added after it.
    auto cards = std::make_shared<QList<OptionCard *>>();
    for (const DataTypes::Info &type : DataTypes::all()) {
        auto *option = new OptionCard(type.key, type.label, {}, body);
        option->setIcon(type.icon, Theme::iconMuted);
        option->setSelected(selected->contains(type.quantity));
        QObject::connect(option, &OptionCard::clicked, option, [selected, cards, quantity = type.quantity] {
            // A click on a chosen type drops it only while another stays chosen, so the list is
            // never empty and each request gets at least one series.
            if (selected->contains(quantity)) {
                if (selected->size() > 1)
                    selected->removeAll(quantity);
            } else {
                // With Power and B chosen, picking C gives Power, B, C; removing the first leaves
                // B, C.
                selected->append(quantity);
                if (selected->size() > 2)
                    selected->removeFirst();
            }
            // One click can also unselect another card, so all cards are set again from the list,
            // not just the one clicked.
            for (OptionCard *c : *cards)
                c->setSelected(std::any_of(selected->begin(), selected->end(),
                                           [c](Quantity q) { return c->value() == DataTypes::key(q); }));
        });
        cards->append(option);
        column->addWidget(option);
    }
    card->setContent(body);
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [card] { closeAppDialogOf(card); });
    card->addAction(QStringLiteral("Download"), DialogCard::ActionKind::Default,
                    [&logic, card, meters, names, defaults, selected] {
                        QList<MultiDownloadController::Request> requests;
                        // Counts on across the meters, so that series differ in colour between
                        // meters too: with two meters and two types the first takes 0 and 1, the
                        // second 2 and 3.
                        int colour = 0;
                        for (qsizetype i = 0; i < meters.size(); ++i) {
                            // Trimmed first, so a field holding only spaces counts as empty and
                            // gets the default name.
                            const QString typed = names[i]->text().trimmed();
                            const QString name = typed.isEmpty() ? defaults[i] : typed;
                            MultiDownloadController::Request request{meters[i], name, {}};
                            // With two types, each series says which it is.
                            for (Quantity type : *selected)
                                request.series.append(
                                    {type,
                                     selected->size() == 1 ? name : name + QLatin1Char(' ') + DataTypes::label(type),
                                     seriesColorAt(colour++)});
                            requests.append(request);
                        }
                        closeAppDialogOf(card);
                        AppShell *app = AppShell::instance();
                        // Without a shell there is no page to open; this leaves before the chart
                        // is cleared or a download begins.
                        if (!app)
                            return;
                        // The chart page with no meter connected, as for kept downloads.
                        logic.clearAllDataAndSeries();
                        // Set before the route is pushed, so that the mode already holds when the
                        // operation page opens.
                        logic.setChartWithoutMeter(true);
                        app->pushRoute(QStringLiteral("/operation"));
                        // The dialog subscribes before run() starts, so that changes made during
                        // the start, even an early end, reach it.
                        showProgress(logic, int(requests.size()));
                        logic.multiDownload().run(requests);
                    });
    openAppDialog(card);
}
} // namespace DownloadAllFlow
