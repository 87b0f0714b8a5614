/*
 * Returns this process's resident set in bytes from the VmRSS line of /proc/self/status, which
 * gives kB. For example, 2048 kB becomes 2,097,152.
 */
#include "ResidentSet.h"

#include <QByteArray>
#include <QFile>
#include <stdexcept>

namespace Catraca {

double ResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/self/status");
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() * 1024;
    }
    throw std::runtime_error("no VmRSS in /proc/self/status");
}

}  // namespace Catraca
