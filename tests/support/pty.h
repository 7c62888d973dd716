#pragma once

#include "support/eventloop.h"
#include "testkit/pty.h"

#include <QByteArray>
#include <QString>

#include <string_view>

namespace fakes {

// The shared pseudo-terminal in Qt's types, for tests of a Qt port on its slave.
class Pty : public testkit::Pty {
public:
    // The slave, which the port under test opens.
    QString devicePath() const { return QString::fromLocal8Bit(slavePath().c_str()); }

    bool write(const QByteArray &bytes) const
    {
        return testkit::Pty::write(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    }

    // What the port sent, once n bytes have come or the wait ends; the event loop runs meanwhile,
    // since the port may send part of it from there.
    QByteArray read(int n) const
    {
        QByteArray got;
        waitFor([&] {
            got += QByteArray::fromStdString(readAll());
            return got.size() >= n;
        });
        return got;
    }
};

} // namespace fakes
