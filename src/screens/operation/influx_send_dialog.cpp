// SPDX-License-Identifier: MIT
#include "screens/operation/influx_send_dialog.h"

#include "operation/operation_logic.h"
#include "screens/shell/dialog_card.h"
#include "screens/shell/app_shell.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Collects where and how to send series to InfluxDB, then starts the sending. open() builds the
// form from the saved target and shows it, while fillSecret() fetches a kept secret in the
// background. Send reads the form into a target, a secret and items, refuses with a message in the
// form if the target has a problem or a sending is running, and otherwise closes the card and
// starts keepAndSend(). The two coroutines can outlast the dialog, so they hold copies or a
// guarded pointer of what belongs to it.
QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // names come from meters and users
    return label;
}
} // namespace

// Builds the rows for both kinds of target at once and lets showKind() hide those that do not
// apply. `items` is kept as given, and items() later combines it with the start fields.
InfluxSendForm::InfluxSendForm(const InfluxTarget &saved, QList<InfluxController::Item> items, bool storeAvailable,
                               QWidget *parent)
    : QWidget(parent), _items(std::move(items)) {
    setObjectName(QStringLiteral("influxSendForm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    _url = new QLineEdit(saved.server.toString(), this);
    _url->setObjectName(QStringLiteral("influxUrl"));
    _url->setPlaceholderText(QStringLiteral("https://influx.example.org:8086"));
    form->addRow(QStringLiteral("Server URL:"), _url);

    _useDatabase = new QRadioButton(QStringLiteral("Database (InfluxDB 1.x)"), this);
    _useBucket = new QRadioButton(QStringLiteral("Organisation and bucket (2.x, 3.x)"), this);
    auto *kinds = new QButtonGroup(this);
    kinds->addButton(_useDatabase);
    kinds->addButton(_useBucket);
    (saved.usesToken() ? _useBucket : _useDatabase)->setChecked(true);
    auto *kindColumn = new QVBoxLayout;
    kindColumn->addWidget(_useDatabase);
    kindColumn->addWidget(_useBucket);
    form->addRow(QStringLiteral("Keep in:"), kindColumn);

    _database = new QLineEdit(saved.database, this);
    _database->setObjectName(QStringLiteral("influxDatabase"));
    _user = new QLineEdit(saved.user, this);
    _user->setObjectName(QStringLiteral("influxUser"));
    _user->setPlaceholderText(QStringLiteral("none: no login"));
    _organisation = new QLineEdit(saved.organisation, this);
    _organisation->setObjectName(QStringLiteral("influxOrganisation"));
    _bucket = new QLineEdit(saved.bucket, this);
    _bucket->setObjectName(QStringLiteral("influxBucket"));
    auto *databaseLabel = new QLabel(QStringLiteral("Database:"), this);
    auto *userLabel = new QLabel(QStringLiteral("User:"), this);
    auto *organisationLabel = new QLabel(QStringLiteral("Organisation:"), this);
    auto *bucketLabel = new QLabel(QStringLiteral("Bucket:"), this);
    form->addRow(databaseLabel, _database);
    form->addRow(userLabel, _user);
    form->addRow(organisationLabel, _organisation);
    form->addRow(bucketLabel, _bucket);
    // Labels are listed with their fields so that showKind() hides whole rows and leaves no label
    // standing alone.
    _databaseRow = {databaseLabel, _database, userLabel, _user};
    _bucketRow = {organisationLabel, _organisation, bucketLabel, _bucket};

    _secretLabel = new QLabel(this);
    _secret = new QLineEdit(this);
    _secret->setObjectName(QStringLiteral("influxSecret"));
    _secret->setEchoMode(QLineEdit::Password);
    form->addRow(_secretLabel, _secret);
    _keep = new QCheckBox(QStringLiteral("Keep it in the desktop's secret store"), this);
    _keep->setObjectName(QStringLiteral("influxKeepSecret"));
    _keep->setEnabled(storeAvailable);
    // Without a store the box is both unchecked and disabled, so keepSecret() is false.
    _keep->setChecked(storeAvailable);
    if (!storeAvailable)
        _keep->setToolTip(QStringLiteral("This desktop has no secret store: the secret is asked for each time"));
    form->addRow(QString(), _keep);
    column->addLayout(form);

    // Each series, with when its log started.
    auto *seriesTitle = new QLabel(QStringLiteral("Series and when their logs started:"), this);
    QFont bold = seriesTitle->font();
    bold.setBold(true);
    seriesTitle->setFont(bold);
    column->addWidget(seriesTitle);
    auto *seriesForm = new QFormLayout;
    // Adds one start field per item in the same order. items() relies on _starts[i] belonging to
    // _items[i].
    for (const InfluxController::Item &item : _items) {
        auto *row = new QHBoxLayout;
        // An unknown start shows the present time as a placeholder to edit, and the note beside it
        // asks the user to set it.
        auto *start = new QDateTimeEdit(item.start.isValid() ? item.start : QDateTime::currentDateTime(), this);
        start->setObjectName(QStringLiteral("influxStart"));
        start->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        start->setCalendarPopup(true);
        row->addWidget(start, 1);
        QString note;
        if (!item.start.isValid())
            note = QStringLiteral("not known: set it");
        else if (item.startEstimated)
            note = QStringLiteral("estimated");
        row->addWidget(plainLabel(note, this));
        seriesForm->addRow(plainLabel(item.label, this), row);
        _starts << start;
    }
    column->addLayout(seriesForm);

    _problem = new QLabel(this);
    _problem->setObjectName(QStringLiteral("influxProblem"));
    _problem->setTextFormat(Qt::PlainText);
    _problem->setWordWrap(true);
    _problem->setStyleSheet(QStringLiteral("color: #c62828;"));
    _problem->hide();
    column->addWidget(_problem);

    // One button is enough to watch: the two exclude each other, so picking either one toggles
    // _useBucket.
    connect(_useBucket, &QRadioButton::toggled, this, [this] { showKind(); });
    // The saved choice was checked before the connection was made, so the rows have to be brought
    // in line once by hand.
    showKind();
}

// Token and password share one field, so switching changes its label and keeps what was typed.
// Hidden fields keep their text as well, and switching back shows it again.
void InfluxSendForm::showKind() {
    const bool bucket = _useBucket->isChecked();
    for (QWidget *w : _bucketRow)
        w->setVisible(bucket);
    for (QWidget *w : _databaseRow)
        w->setVisible(!bucket);
    _secretLabel->setText(bucket ? QStringLiteral("Token:") : QStringLiteral("Password:"));
}

// Fills in just the fields of the chosen kind. Text left in the hidden rows stays out of the
// target, so a bucket typed earlier does not reach a database target.
InfluxTarget InfluxSendForm::target() const {
    InfluxTarget target;
    // Strict mode makes a malformed address an invalid QUrl instead of having Qt repair it.
    target.server = QUrl(_url->text().trimmed(), QUrl::StrictMode);
    if (_useBucket->isChecked()) {
        target.organisation = _organisation->text().trimmed();
        target.bucket = _bucket->text().trimmed();
    } else {
        target.database = _database->text().trimmed();
        target.user = _user->text().trimmed();
    }
    return target;
}

// Unlike the other fields this one is not trimmed, since spaces can be part of a password.
QString InfluxSendForm::secret() const {
    return _secret->text();
}

bool InfluxSendForm::keepSecret() const {
    return _keep->isEnabled() && _keep->isChecked();
}

// The stored secret arrives some time after the dialog opens, so it must not overwrite what the
// user has typed by then.
void InfluxSendForm::setSecret(const QString &secret) {
    if (_secret->text().isEmpty())
        _secret->setText(secret);
}

void InfluxSendForm::showProblem(const QString &problem) {
    _problem->setText(problem);
    _problem->setVisible(!problem.isEmpty());
}

// Returns copies with the starts as edited; _items itself stays unchanged, so repeated calls
// compare with the original values.
QList<InfluxController::Item> InfluxSendForm::items() const {
    QList<InfluxController::Item> items = _items;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Comparing whole seconds keeps the finer original. A start of 09:30:15.400 shown as
        // 09:30:15 counts as unchanged and keeps its 400 ms and its estimated flag, while 09:30:16
        // replaces it. An unknown start takes the shown time even if the user left it alone.
        const QDateTime shown = _starts[i]->dateTime();
        // The editor shows whole seconds: an unchanged estimate stays as it was.
        if (!items[i].start.isValid() || shown.toSecsSinceEpoch() != items[i].start.toSecsSinceEpoch()) {
            items[i].start = shown;
            items[i].startEstimated = false;
            items[i].startChanged = true;
        }
    }
    return items;
}

namespace InfluxSendDialog {
namespace {
// The form is a QPointer because the user can close the dialog during the read, and the pointer is
// then null on resuming. The target is taken by value to live in the coroutine's frame, while the
// store is a reference and must outlive the read.
QCoro::Task<> fillSecret(QPointer<InfluxSendForm> form, SecretStore &store, InfluxTarget target) {
    // The secret is looked up under a key made from the target, so a target with a problem is not
    // looked up at all.
    if (target.problem().isEmpty() && store.available()) {
        const std::optional<QString> kept = co_await store.read(target.secretKey());
        if (form && kept)
            form->setSecret(*kept);
    }
}

// The arguments are copies because the card is already closed when this runs. The target is saved
// first, so it is remembered for next time whether or not the sending works.
QCoro::Task<> keepAndSend(OperationLogic &logic, InfluxTarget target, QString secret, bool keep,
                          QList<InfluxController::Item> items) {
    InfluxController &influx = logic.influx();
    influx.saveTarget(target);
    // An empty secret is not written, so it does not replace one kept earlier. The write is
    // awaited, and the sending starts after it.
    if (keep && !secret.isEmpty())
        co_await influx.secrets().write(target.secretKey(), secret);
    co_await influx.send(target, secret, items);
}
} // namespace

void open(OperationLogic &logic, QList<InfluxController::Item> items) {
    if (items.isEmpty())
        return;
    InfluxController &influx = logic.influx();
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("influxSend"));
    card->setTitle(QStringLiteral("Send to InfluxDB"));
    card->setPreferredWidth(620);
    const InfluxTarget saved = influx.savedTarget();
    auto *form = new InfluxSendForm(saved, items, influx.secrets().available());
    card->setContent(form);
    card->setInitialFocus(form->urlField());
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [card] { closeAppDialogOf(card); });
    // The checks return early and leave the card open with the message, so the user can correct
    // the fields and press Send again.
    card->addAction(QStringLiteral("Send"), DialogCard::ActionKind::Default, [&logic, card, form] {
        const InfluxTarget target = form->target();
        if (const QString problem = target.problem(); !problem.isEmpty()) {
            // Turns the problem into a sentence: "no server" becomes "No server."
            form->showProblem(problem.left(1).toUpper() + problem.mid(1) + QLatin1Char('.'));
            return;
        }
        if (logic.influx().sending()) {
            form->showProblem(QStringLiteral("A sending is under way."));
            return;
        }
        // The form's values are all read before the card closes, because the form is the card's
        // content and may not outlast it.
        const QString secret = form->secret();
        const bool keep = form->keepSecret();
        const QList<InfluxController::Item> chosen = form->items();
        closeAppDialogOf(card);
        // The returned task is not awaited. QCoro tasks start at once and run on after the task
        // object is dropped.
        keepAndSend(logic, target, secret, keep, chosen);
    });
    openAppDialog(card);
    // Started after the dialog is open, so a slow store does not hold it up. It looks up the
    // secret of the saved target, not of one the user is typing.
    fillSecret(QPointer<InfluxSendForm>(form), influx.secrets(), saved);
}
} // namespace InfluxSendDialog
