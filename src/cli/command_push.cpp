// SPDX-License-Identifier: MIT
// joulix-cli push, and the sending download --push shares: kept downloads to
// an InfluxDB server.
#include "cli/cli_commands.h"

#include "cli/server_secret.h"
#include "workflows/download_sender.h"

// Sends kept downloads to an InfluxDB server and marks in the history what has been sent. push()
// settles the list of ids and hands it to sendKept(), which download --push calls directly with
// the one id it has just kept. sendKept() first gets the secret, then lets DownloadSender fetch
// each item through one callback and report it through another. Both callbacks and a failure carry
// an index into the list of ids, so that list must not change while the sending runs.
QCoro::Task<int> CliCommands::push(CliContext &context, const Cli::Options &options) {
    int status = Cli::Ok;
    const std::unique_ptr<DownloadHistory> history = CliSteps::openHistory(context, status);
    if (!history)
        co_return status;
    QList<qint64> ids = options.pushIds;
    // The pending downloads replace ids given by number; the two lists are not joined.
    if (options.pending) {
        const HistoryResult<QList<qint64>> pending = history->notSentTo(options.influx.key());
        if (!pending)
            co_return context.out.fail(Cli::CannotRead, QStringLiteral("cannot read the history: ") +
                                                            HistoryErrors::describe(pending.error()));
        ids = pending.value();
        // Nothing to send counts as success, and returns before a secret is looked for.
        if (ids.isEmpty()) {
            context.out.note(QStringLiteral("every kept download has been sent to %1").arg(options.influx.key()));
            co_return Cli::Ok;
        }
    }
    co_return co_await CliSteps::sendKept(context, options, *history, ids);
}

// The returned value is an exit code to stop with; no value means go on. In that case the secret
// has been filled in, or left as it came because the server needs none.
QCoro::Task<std::optional<int>> CliSteps::serverSecret(CliContext &context, const InfluxTarget &target,
                                                       std::optional<QString> &secret) {
    // The secret comes from the environment, systemd's credentials or the
    // desktop's secret store (where the window keeps it); never from an
    // argument, which would show in the process list. A 1.x server without a
    // user needs none.
    if (!target.usesToken() && target.user.isEmpty())
        co_return std::nullopt;
    CliOutput &out = context.out;
    const ServerSecret::Lookup found = co_await ServerSecret::find(target);
    if (!found) {
        // A timeout gets this warning in addition to the general failure below, which alone would
        // suggest that no secret was ever stored.
        if (found.error().reason == ServerSecret::Missing::Reason::StoreTimedOut)
            out.warn(QStringLiteral("the desktop's secret store did not answer within %1 s (a locked keyring "
                                    "waits for its password)")
                         .arg(std::chrono::duration_cast<std::chrono::seconds>(ServerSecret::kStoreLimit).count()));
        co_return out.fail(Cli::Usage,
                           QStringLiteral("set %1 in the environment, or keep the %2 in the desktop's secret store "
                                          "(the window's Send to InfluxDB… does): the %2 is never taken from an "
                                          "argument")
                               .arg(ServerSecret::variableFor(target),
                                    target.usesToken() ? QStringLiteral("token") : QStringLiteral("password")));
    }
    secret = found.value().secret;
    co_return std::nullopt;
}

// The callbacks use the history by reference while the sending runs, so the caller has to keep it
// open until this task has finished.
QCoro::Task<int> CliSteps::sendKept(CliContext &context, const Cli::Options &options, DownloadHistory &history,
                                    const QList<qint64> &ids) {
    CliOutput &out = context.out;
    const InfluxTarget &target = options.influx;
    std::optional<QString> found;
    if (auto failed = co_await serverSecret(context, target, found))
        co_return *failed;
    const QString secret = found.value_or(QString());
    DownloadSender sender(target, secret);
    const QString &server = sender.server();
    // What the server already has (the history's marks) is not sent again,
    // unless asked to; a download it has whole counts as sent.
    const auto itemAt = [&](qsizetype i) -> HistoryResult<SendItem> {
        // With the option to send again, the item goes back untouched, with all its records,
        // whatever the marks say.
        HistoryResult<SendItem> item = SendItems::fromHistory(history, ids[i]);
        if (!item || options.again)
            return item;
        // Remembered before leaveOutSent() trims the item, to tell a download emptied by it from
        // one that never had records. If all of 100 records are on the server already, the item
        // ends up empty and the download is marked as sent; one with 0 records from the start is
        // not marked here.
        const bool hadRecords = !item.value().records.isEmpty();
        if (const HistoryStatus left = SendItems::leaveOutSent(history, item.value(), server); !left)
            return left.error();
        if (hadRecords && item.value().records.isEmpty()) {
            history.markSent(ids[i], server, QDateTime::currentDateTime());
            out.note(QStringLiteral("download %1: %2 already has its records").arg(ids[i]).arg(server));
        }
        return item;
    };
    const auto onSent = [&](qsizetype i, const SendItem &item) {
        // The download is marked first, and its notes only if that worked. A failed mark is a
        // warning and not an error, since the data has already been sent; without the mark, a
        // later run may send it again.
        HistoryStatus marked = history.markSent(ids[i], server, QDateTime::currentDateTime());
        if (marked)
            marked = history.markNotesSent(item.notes, server);
        if (!marked)
            out.warn(QStringLiteral("download %1 was sent, but the history cannot record it: %2")
                         .arg(ids[i])
                         .arg(HistoryErrors::describe(marked.error())));
        // Worded to follow the count of points: nothing for no notes, then ", 1 note" or ", 2
        // notes".
        const QString notes = item.notes.isEmpty() ? QString()
                              : item.notes.size() == 1 ? QStringLiteral(", 1 note")
                                                       : QStringLiteral(", %1 notes").arg(item.notes.size());
        out.note(QStringLiteral("sent download %1 (%2 points%3) to %4")
                     .arg(ids[i])
                     .arg(item.records.size())
                     .arg(notes, server));
    };
    // The callbacks hold references to locals of this coroutine, which stay alive in its frame
    // until the sending has been awaited.
    QCoro::Task<DownloadSender::Outcome> sending = sender.send(ids.size(), itemAt, onSent);
    const DownloadSender::Outcome outcome = co_await std::move(sending);
    if (outcome)
        co_return Cli::Ok;
    const DownloadSender::Failure &failure = *outcome.failure;
    const qint64 id = ids[failure.index];
    // The error is one of two types. A HistoryError means that a download could not be read, so
    // the server is not blamed; otherwise it must be an InfluxError, as std::get throws on another
    // type.
    if (const auto *unread = std::get_if<HistoryError>(&failure.error))
        co_return out.fail(Cli::CannotRead, QStringLiteral("cannot read download %1 of the history: %2")
                                                .arg(id)
                                                .arg(HistoryErrors::describe(*unread)));
    const InfluxError &refused = std::get<InfluxError>(failure.error);
    // The failed download and those after it count as not sent. With 5 ids and a failure at index
    // 2, 3 are left and the message says "3 downloads are"; at index 4 only 1 is left and it says
    // "it is".
    const qsizetype left = ids.size() - failure.index;
    co_return out.fail(CliExit::forServer(refused.kind),
                       QStringLiteral("download %1 was not sent to %2: %3; %4 not sent (joulix-cli push --pending "
                                      "sends %5 later)")
                           .arg(id)
                           .arg(server, InfluxErrors::describe(refused))
                           .arg(left == 1 ? QStringLiteral("it is") : QStringLiteral("%1 downloads are").arg(left))
                           .arg(left == 1 ? QStringLiteral("it") : QStringLiteral("them")));
}
