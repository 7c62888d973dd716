#include "platform/securelink/secret.h"

#include <gtest/gtest.h>

using securelink::releaseSecret;
using securelink::wipeIfSole;

TEST(Secret, OnlyTheLastHolderOfAKeyOverwritesItsBytes)
{
    const QByteArray key(32, 'k');
    QByteArray mine(key.constData(), key.size()); // a buffer of its own
    QByteArray shared = mine;
    // Another holder still uses the bytes: they stay.
    EXPECT_FALSE(wipeIfSole(mine));
    EXPECT_EQ(shared, key);
    releaseSecret(mine);
    EXPECT_TRUE(mine.isEmpty());
    EXPECT_EQ(shared, key);
    // The last holder overwrites them.
    EXPECT_TRUE(wipeIfSole(shared));
    EXPECT_EQ(shared, QByteArray(32, '\0'));
    QByteArray empty;
    EXPECT_FALSE(wipeIfSole(empty));
}
