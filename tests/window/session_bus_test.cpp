// On a display, with no session bus given: the program reaches no bus, starts none of its own
// (D-Bus's autolaunch through X11) and hands its children the environment as it was. Runs under
// xvfb-run, on the xcb platform, where Qt's accessibility bridge asks for the bus.
#include "app/session_bus.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// The processes whose parent is this one, by name.
QStringList childProcesses()
{
    QStringList found;
    const QString self = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLocal8Bit(stat.readAll());
        const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
        const QStringList fields = text.mid(close + 2).split(QLatin1Char(' '));
        if (fields.size() > 1 && fields[1] == self)
            found << text.mid(text.indexOf(QLatin1Char('(')) + 1, close - text.indexOf(QLatin1Char('(')) - 1);
    }
    return found;
}

} // namespace

class SessionBusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void noBusIsReachedNorStarted()
    {
        // A list's first item is what makes Qt's accessibility bridge ask for the session bus.
        QComboBox list;
        list.addItem(QStringLiteral("J-Stereo"));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(!QDBusConnection::sessionBus().isConnected());
        QCOMPARE(childProcesses(), QStringList());
        QVERIFY(!QDir(QDir::homePath()).exists(QStringLiteral(".dbus")));
    }

    void childrenGetTheEnvironmentAsItWas()
    {
        QVERIFY(!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
        QProcess child;
        child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo \"${DBUS_SESSION_BUS_ADDRESS-sin}\"")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.readAllStandardOutput(), QByteArray("sin\n"));
    }
};

int main(int argc, char* argv[])
{
    // No bus given: no address, and a runtime folder and a home of the test's own, without a
    // session's bus socket, nor anything an earlier run left.
    QTemporaryDir runtime;
    QTemporaryDir home;
    if (!runtime.isValid() || !home.isValid())
        return 1;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "xcb");

    nuxa::SessionBusGuard bus;
    QApplication app(argc, argv);
    bus.settle();
    SessionBusTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "session_bus_test.moc"
