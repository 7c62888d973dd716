/*
 * Lists the serial devices a user can pick from. First it takes the links in the by-id folder in
 * name order, keeping one link per node they resolve to. Then it takes the tty class entries,
 * sorted by prefix and trailing number, keeping those with a device behind them that no link
 * already names. Each device gets maker, product and serial from the first folder above its system
 * device that has a vendor id, and describe() joins these into one line.
 */
#include "platform/serialdevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace platform {

namespace {

// Empty when the file cannot be opened; callers take empty as "not told". The line read is
// bounded, so a stray large file costs little.
QString readLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readLine(256)).trimmed();
}

// Maker, product and serial number of the USB device a tty belongs to: the first folder above
// the tty's device that has a vendor id.
void describeFromSystem(SerialDevice &device, const SerialDevicePlaces &places)
{
    const QString name = QFileInfo(device.node).fileName();
    QString folder =
        QFileInfo(places.ttyClass + QLatin1Char('/') + name + QStringLiteral("/device")).canonicalFilePath();
    // Climbs at most six folders. It stops at the root, where path() returns the folder itself, or
    // at once when the canonical path is empty because the tty has no device link.
    for (int up = 0; !folder.isEmpty() && up < 6; ++up) {
        if (QFileInfo::exists(folder + QStringLiteral("/idVendor"))) {
            device.maker = readLine(folder + QStringLiteral("/manufacturer"));
            device.product = readLine(folder + QStringLiteral("/product"));
            device.serial = readLine(folder + QStringLiteral("/serial"));
            return;
        }
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
}

bool hasHardware(const QString &ttyFolder)
{
    if (!QFileInfo::exists(ttyFolder + QStringLiteral("/device")))
        return false;
    // A built-in UART slot reports its chip; 0 means there is none.
    const QString type = readLine(ttyFolder + QStringLiteral("/type"));
    // A missing or empty type counts as hardware; only "0" excludes. So a ttyS0 with type 4 is
    // kept and a ttyS5 with type 0 is dropped.
    return type.isEmpty() || type != QLatin1String("0");
}

} // namespace

QString SerialDevice::describe() const
{
    QString text = path;
    const QString nodeName = QFileInfo(node).fileName();
    // For a by-id entry the path is the link and the node is /dev/ttyUSB0, so "(ttyUSB0)" is
    // added. For a bare node both are equal and nothing is added.
    if (!nodeName.isEmpty() && node != path)
        text += QStringLiteral(" (") + nodeName + QLatin1Char(')');
    QStringList about;
    // Joined, then trimmed, so when maker or product is empty no stray space is left.
    const QString made = QStringList{maker, product}.join(QLatin1Char(' ')).trimmed();
    if (!made.isEmpty())
        about << made;
    if (!serial.isEmpty())
        about << QStringLiteral("serial ") + serial;
    if (!about.isEmpty())
        text += QStringLiteral(": ") + about.join(QStringLiteral(", "));
    return text;
}

std::vector<SerialDevice> presentSerialDevices(const SerialDevicePlaces &places)
{
    std::vector<SerialDevice> devices;
    QStringList named; // nodes a by-id link stands for

    const QDir byId(places.byId);
    for (const QFileInfo &link :
         byId.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString node = link.canonicalFilePath(); // empty for a link to nothing
        // Two links to the same node yield one device: the first in name order.
        if (node.isEmpty() || named.contains(node))
            continue;
        named << node;
        SerialDevice device{link.absoluteFilePath(), node, {}, {}, {}};
        describeFromSystem(device, places);
        devices.push_back(device);
    }

    const QDir ttys(places.ttyClass);
    QStringList names = ttys.entryList(QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    // ttyS2 before ttyS10, as a person counts.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        // Returns the index where the trailing digits begin. For "ttyS10" that is 4 (prefix
        // "ttyS", number 10), so "ttyS2" sorts before it because 2 < 10. Different prefixes
        // compare as plain strings.
        const auto digits = [](const QString &s) {
            int i = static_cast<int>(s.size());
            while (i > 0 && s[i - 1].isDigit())
                --i;
            return i;
        };
        const int da = digits(a), db = digits(b);
        if (a.left(da) != b.left(db))
            return a.left(da) < b.left(db);
        return a.mid(da).toInt() < b.mid(db).toInt();
    });
    for (const QString &name : names) {
        const QString node = places.dev + QLatin1Char('/') + name;
        const QString canonical = QFileInfo(node).canonicalFilePath();
        // The canonical node is checked against the linked nodes, so a node already listed by its
        // by-id link is not listed twice.
        if (canonical.isEmpty() || named.contains(canonical) || !hasHardware(ttys.filePath(name)))
            continue;
        SerialDevice device{node, node, {}, {}, {}};
        describeFromSystem(device, places);
        devices.push_back(device);
    }
    return devices;
}

SerialDevicePlaces systemSerialDevicePlaces()
{
    SerialDevicePlaces places;
    const QString byId = qEnvironmentVariable("OSTREL_SERIAL_BY_ID");
    // An empty variable keeps the default folder.
    if (!byId.isEmpty())
        places.byId = byId;
    return places;
}

} // namespace platform
