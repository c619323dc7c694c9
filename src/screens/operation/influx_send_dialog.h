// SPDX-License-Identifier: MIT
#pragma once

#include "influx/influx_target.h"
#include "operation/influx_controller.h"

#include <QList>
#include <QWidget>

class OperationLogic;
class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QRadioButton;

// The content of the "Send to InfluxDB" dialog: the server (as last used),
// a database with its user or an organisation and bucket, the password or
// token, whether the secret store keeps it, and each series with when its
// log started (an estimate until the user sets it).
class InfluxSendForm : public QWidget {
    Q_OBJECT
public:
    InfluxSendForm(const InfluxTarget &saved, QList<InfluxController::Item> items, bool storeAvailable,
                   QWidget *parent = nullptr);

    InfluxTarget target() const;
    QString secret() const;
    bool keepSecret() const;
    // The items, each with the start the form shows.
    QList<InfluxController::Item> items() const;

    void setSecret(const QString &secret);
    // Shown under the fields: why the settings cannot be used.
    void showProblem(const QString &problem);

    QLineEdit *urlField() const { return _url; }
    QLineEdit *databaseField() const { return _database; }
    QLineEdit *userField() const { return _user; }
    QLineEdit *organisationField() const { return _organisation; }
    QLineEdit *bucketField() const { return _bucket; }
    QLineEdit *secretField() const { return _secret; }
    QRadioButton *bucketChoice() const { return _useBucket; }
    QList<QDateTimeEdit *> startFields() const { return _starts; }

private:
    void showKind();

    QList<InfluxController::Item> _items;
    QLineEdit *_url;
    QRadioButton *_useDatabase;
    QRadioButton *_useBucket;
    QLineEdit *_database;
    QLineEdit *_user;
    QLineEdit *_organisation;
    QLineEdit *_bucket;
    QLabel *_secretLabel;
    QLineEdit *_secret;
    QCheckBox *_keep;
    QLabel *_problem;
    QList<QWidget *> _databaseRow;
    QList<QWidget *> _bucketRow;
    QList<QDateTimeEdit *> _starts;
};

namespace InfluxSendDialog {
// Opens the dialog for `items`; Send sends them through the window's
// controller (which says how it went).
void open(OperationLogic &logic, QList<InfluxController::Item> items);
} // namespace InfluxSendDialog
