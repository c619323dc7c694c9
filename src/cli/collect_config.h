// SPDX-License-Identifier: MIT
#pragma once

#include "core/result.h"

#include <QString>
#include <QStringList>

// collect.conf: the collector's settings for a service that starts it with
// no one at the keyboard. A plain text file of `key = value` lines; `#`
// starts a comment (at the start of a line, or after a space), blank lines
// are skipped. The keys:
//
//   url      the InfluxDB server; given, every new download is sent there
//   db       its database (InfluxDB 1.x), with `user` when it wants a login
//   org      its organisation and `bucket` (InfluxDB 2.x and later)
//   bucket
//   user
//   every    how often to download: 90s, 10m, 2h
//   erase    yes/no (true/false, 1/0): erase each meter once its download is kept
//   types    energy,power,voltage,current, as -t
//   meters   the meters to collect, comma-separated: a serial number, or a
//            device path (/dev/hidraw3, \\?\hid#…)
//   json     yes/no: the events as JSON lines
//
// A password or token is never kept here: a key that would hold one is
// refused, with where the secret goes instead.
namespace CollectConfig {

struct Error {
    enum class Kind {
        CannotRead, // the file is missing, unreadable or too large
        Malformed,  // a line that is not `key = value`, or a key with no value
        UnknownKey,
        SecretKey,  // password, token, secret: never in this file
        BadValue,   // a value the key does not take
        Repeated,   // a key given twice
        NeedsUrl,   // db, org, bucket or user without the server's url
    };
    Kind kind = Kind::Malformed;
    int line = 0;    // the line it is on, from 1; 0 when it is on none
    QString message; // one line for people, with the line's number
};

using Arguments = Result<QStringList, Error>;

// The collect command's arguments for the text of a collect.conf (what
// follows `joulix-cli collect`), in a fixed order whatever the file's:
// --push --url URL, --db / --org / --bucket / --user, --every, --erase, -t,
// one -d PATH or -s SERIAL per meter, --json.
Arguments toArguments(const QString &text);

// The same for the file at `path`; a message that names the file.
Arguments readArguments(const QString &path);

// Where the collector looks when no file is named: ~/.config/joulix/collect.conf
// (the user's configuration folder) on Linux, %LOCALAPPDATA%\joulix\collect.conf
// on Windows.
QString defaultPath();

} // namespace CollectConfig
