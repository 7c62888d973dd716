/*
 * Checks presentSerialDevices, which lists serial ports from the three folders named in
 * SerialDevicePlaces: by-id links, tty class folders and device nodes. SerialDeviceFolders builds
 * these folders in a temporary directory, along with the device links and USB attribute files, so
 * each test decides exactly which ttys, adapters and links exist. The tests expect by-id links
 * first, then unlinked nodes with hardware behind them, with numbers compared as numbers. describe
 * adds the maker, product and serial where the system gives them.
 */
#include "platform/serialdevices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::SerialDevice;

namespace {

// A small stand-in of the system's folders: device nodes, by-id links and the tty classes with
// a USB adapter's maker, product and serial number two folders above its tty.
class SerialDeviceFolders {
public:
    SerialDeviceFolders()
    {
        const QString root = m_dir.path();
        // Only these three folders go to the listing. The usb and platform folders under the same
        // root hold the hardware that the device links point into.
        m_places = {root + QStringLiteral("/by-id"), root + QStringLiteral("/class/tty"),
                    root + QStringLiteral("/dev")};
        for (const QString &folder :
             {m_places.byId, m_places.ttyClass, m_places.dev, root + QStringLiteral("/usb")})
            QDir().mkpath(folder);
    }
    const platform::SerialDevicePlaces &places() const { return m_places; }
    QString root() const { return m_dir.path(); }

    void node(const QString &name) { write(m_places.dev + QLatin1Char('/') + name, QString()); }
    // A tty of the kernel: with hardware behind it (usb: on a USB adapter), and a UART type.
    void tty(const QString &name, const QString &usb = QString(), const QString &type = QString())
    {
        const QString folder = m_places.ttyClass + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        // Without a USB adapter, the device link points to a platform folder with no attribute
        // files.
        QString device = root() + QStringLiteral("/platform/") + name;
        if (!usb.isEmpty()) {
            const QString adapter = root() + QStringLiteral("/usb/") + usb;
            // usb is written as maker|product|serial. value gives an empty string for a missing
            // part, so all three files are always written.
            const QStringList about = usb.split(QLatin1Char('|'));
            // The tty sits below an interface folder, so the adapter's files are two folders above
            // the device link's target.
            QDir().mkpath(adapter + QStringLiteral("/1-1:1.0/") + name);
            write(adapter + QStringLiteral("/idVendor"), QStringLiteral("0403"));
            write(adapter + QStringLiteral("/manufacturer"), about.value(0));
            write(adapter + QStringLiteral("/product"), about.value(1));
            write(adapter + QStringLiteral("/serial"), about.value(2));
            device = adapter + QStringLiteral("/1-1:1.0/") + name;
        } else {
            QDir().mkpath(device);
        }
        // The class folder's device link is what ties a tty to its hardware.
        QFile::link(device, folder + QStringLiteral("/device"));
        // The type file is written only when a type is given. The first test gives ttyS1 type 0
        // and expects it to be left out.
        if (!type.isEmpty())
            write(folder + QStringLiteral("/type"), type);
        node(name);
    }
    void byId(const QString &name, const QString &target)
    {
        // The link is made even when its target does not exist, which lets a test leave a stale
        // link.
        QFile::link(target, m_places.byId + QLatin1Char('/') + name);
    }

private:
    static void write(const QString &path, const QString &text)
    {
        QFile file(path);
        // An ASSERT in a void helper returns only from this helper, so the caller goes on after a
        // failed open.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(text.toUtf8() + "\n");
    }

    QTemporaryDir m_dir;
    platform::SerialDevicePlaces m_places;
};

// Gives one describe line per device in the listing's order, so comparing these lists checks the
// order too.
QStringList described(const std::vector<SerialDevice> &devices)
{
    QStringList out;
    for (const SerialDevice &d : devices)
        out << d.describe();
    return out;
}

} // namespace

TEST(SerialDevices, ByIdLinksComeFirstWithWhatTheSystemTellsThenUnnamedHardwareNodes)
{
    SerialDeviceFolders f;
    f.tty(QStringLiteral("ttyUSB0"), QStringLiteral("FTDI|FT232R USB UART|A1B2C3D4"));
    f.tty(QStringLiteral("ttyUSB1"),
          QStringLiteral("Silicon Labs|CP2102 USB to UART Bridge Controller|0001"));
    f.tty(QStringLiteral("ttyS0"), QString(), QStringLiteral("4"));  // a UART on the board
    f.tty(QStringLiteral("ttyS1"), QString(), QStringLiteral("0"));  // a slot with no chip
    f.tty(QStringLiteral("ttyS10"), QString(), QStringLiteral("4")); // counted, not sorted as text
    f.tty(QStringLiteral("ttyS2"), QString(), QStringLiteral("4"));
    // tty1 has a class folder but no device link, so it is left out although its node exists.
    QDir().mkpath(f.places().ttyClass + QStringLiteral("/tty1")); // a console: no hardware
    f.node(QStringLiteral("tty1"));
    const QString dev = f.places().dev;
    f.byId(QStringLiteral("usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0"), dev + QStringLiteral("/ttyUSB0"));
    // A by-id link to a missing node is left out of the list.
    f.byId(QStringLiteral("usb-a-stale-link"), dev + QStringLiteral("/ttyUSB9")); // its device is gone

    const std::vector<SerialDevice> devices = platform::presentSerialDevices(f.places());
    const QString byId = f.places().byId;
    EXPECT_EQ(
        described(devices),
        (QStringList{byId + "/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0 (ttyUSB0): FTDI FT232R USB UART, "
                            "serial A1B2C3D4",
                     dev + "/ttyS0", dev + "/ttyS2", dev + "/ttyS10",
                     dev + "/ttyUSB1: Silicon Labs CP2102 USB to UART Bridge Controller, serial 0001"}));
    ASSERT_FALSE(devices.empty());
    // node holds the device the link resolves to, not the by-id path that describe shows first.
    EXPECT_EQ(devices[0].node, dev + QStringLiteral("/ttyUSB0"));
}

TEST(SerialDevices, ALinkToADeviceTheSystemDoesNotDescribeIsListedByItsName)
{
    SerialDeviceFolders f;
    f.node(QStringLiteral("pts5")); // a stand-in: no tty class of its own
    // Without a class folder, the link is shown with only the node name in brackets, and nothing
    // follows it.
    f.byId(QStringLiteral("usb-Stand_In_0042-if00-port0"), f.places().dev + QStringLiteral("/pts5"));
    EXPECT_EQ(described(platform::presentSerialDevices(f.places())),
              QStringList{f.places().byId + QStringLiteral("/usb-Stand_In_0042-if00-port0 (pts5)")});

    SerialDeviceFolders empty;
    EXPECT_TRUE(platform::presentSerialDevices(empty.places()).empty());
    // Folders that do not exist give an empty list, just as empty ones do.
    platform::SerialDevicePlaces nowhere{empty.root() + "/none", empty.root() + "/none",
                                         empty.root() + "/none"};
    EXPECT_TRUE(platform::presentSerialDevices(nowhere).empty());
}
