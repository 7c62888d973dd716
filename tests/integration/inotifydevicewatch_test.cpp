#include "qtapp.h"
#include "support/eventloop.h"

#include "platform/qt/inotifydevicewatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using fakes::settle;
using fakes::waitFor;

// Longer than the watch's settling time, for a call that must not come.
constexpr int kQuietMs = 600;

bool makeFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

bool link(const QString &target, const QString &path)
{
    return QFile::link(target, path);
}

class InotifyDeviceWatchTest : public QtAppFirst, public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString at(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    platform::InotifyDeviceWatch watch;
    int calls = 0;
};

} // namespace

TEST_F(InotifyDeviceWatchTest, ALinkMadeAgainToANewNodeIsToldAndWhatWentAwayIsNot)
{
    // A by-id link to a node, as udev makes them; the adapter goes: node and link go.
    ASSERT_TRUE(makeFile(at("ttyUSB0")));
    ASSERT_TRUE(link(at("ttyUSB0"), at("usb-adapter")));
    QFile::remove(at("ttyUSB0"));
    QFile::remove(at("usb-adapter"));
    watch.watch(1, at("usb-adapter"), [this] { ++calls; });
    // Another device coming is not this one.
    ASSERT_TRUE(makeFile(at("ttyUSB1")));
    settle(kQuietMs);
    EXPECT_EQ(calls, 0);

    // It comes back: node first, then the link.
    ASSERT_TRUE(makeFile(at("ttyUSB0")));
    settle(kQuietMs);
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(link(at("ttyUSB0"), at("usb-adapter")));
    ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    settle(kQuietMs);
    EXPECT_EQ(calls, 1);

    // udev gives the node its group a moment later: a new chance to open it.
    ASSERT_TRUE(QFile::setPermissions(at("ttyUSB0"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                         QFile::WriteGroup));
    ASSERT_TRUE(waitFor([&] { return calls == 2; }));

    watch.cancel(1);
    QFile::remove(at("usb-adapter"));
    ASSERT_TRUE(link(at("ttyUSB1"), at("usb-adapter")));
    settle(kQuietMs);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(watch.watchedFolders().isEmpty());
}

TEST_F(InotifyDeviceWatchTest, AFolderOfLinksThatGoesWithTheLastAdapterIsWatchedAgainWhenItComesBack)
{
    // /dev/serial/by-id exists only while an adapter is plugged in.
    const QString byId = at("serial/by-id");
    ASSERT_TRUE(QDir().mkpath(byId));
    ASSERT_TRUE(makeFile(at("ttyACM0")));
    watch.watch(2, byId + QStringLiteral("/usb-radio"), [this] { ++calls; });
    ASSERT_TRUE(QDir(at("serial")).removeRecursively());
    settle(kQuietMs);
    EXPECT_EQ(calls, 0);

    ASSERT_TRUE(QDir().mkpath(byId));
    ASSERT_TRUE(link(at("ttyACM0"), byId + QStringLiteral("/usb-radio")));
    ASSERT_TRUE(waitFor([&] { return calls == 1; })) << watch.watchedFolders().join(' ').toStdString();
}
