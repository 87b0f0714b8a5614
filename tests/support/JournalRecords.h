#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace Catraca::JournalRecords {

// The records of a journal day file, header included, each as its fields:
// RFC 4180 quoting undone, and one leading quote dropped from a field that
// has one (the journal puts it before what a spreadsheet would run).
QList<QStringList> Read(const QByteArray &file);

// The records after the header, each without its time.
QList<QStringList> WithoutTime(const QByteArray &file);

}  // namespace Catraca::JournalRecords
