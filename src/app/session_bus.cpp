#include "app/session_bus.h"

#include "run/platform.h"

#include <QDBusConnection>
#include <QtGlobal>

namespace {

const char* const kAddress = "DBUS_SESSION_BUS_ADDRESS";

// An address of a kind libdbus does not know: the connection fails at once, without a launch.
const QByteArray kNoBus = QByteArrayLiteral("disabled:");

} // namespace

namespace nuxa {

SessionBusGuard::SessionBusGuard()
{
    if (platform::sessionBusWouldAutolaunch(qgetenv(kAddress).toStdString(),
                                                  qgetenv("XDG_RUNTIME_DIR").toStdString())) {
        qputenv(kAddress, kNoBus);
        addressSet_ = true;
    }
}

void SessionBusGuard::settle()
{
    if (!addressSet_)
        return;
    // The first ask makes the connection every later one gets, to the end of the program.
    static_cast<void>(QDBusConnection::sessionBus().isConnected());
    qunsetenv(kAddress);
    addressSet_ = false;
}

SessionBusGuard::~SessionBusGuard()
{
    if (addressSet_)
        qunsetenv(kAddress);
}

} // namespace nuxa
