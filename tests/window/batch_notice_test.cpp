// The notice at the end of a batch, through a stand-in notification service on a session bus of
// the test's own (dbus-run-session); and nothing failing where no bus or no service runs.
#include "app/application.h"
#include "batch/batch_control.h"
#include "batch/batch_notice.h"
#include "batch/batch_runner.h"
#include "batch/batch_window.h"
#include "window_fixture.h"

#include "../run/test_wav.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <cmath>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Answers as a notification daemon does, and remembers what it was asked.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries;
    QStringList bodies;
    QStringList actions;
    QStringList icons;
    QStringList entries;

public Q_SLOTS:
    uint Notify(const QString&, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actionList, const QVariantMap& hints, int)
    {
        icons << icon;
        entries << hints.value(QStringLiteral("desktop-entry")).toString();
        summaries << summary;
        bodies << body;
        actions = actionList;
        return 41;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

void writeWav(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!writeStereoWav(path, 1, [](quint32 i) { return qint16(8000 * std::sin(double(i) * 0.0626)); }))
        qFatal("cannot write %s", qPrintable(path));
}

// The stand-in service on a connection of its own, gone again however the test ends.
struct ServiceOnBus {
    explicit ServiceOnBus(const QString& name)
        : connectionName(name)
        , bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name))
    {
        registered = bus.isConnected() && bus.registerObject(kPath, &service, QDBusConnection::ExportAllSlots)
            && bus.registerService(kInterface);
    }
    ~ServiceOnBus()
    {
        bus.unregisterService(kInterface);
        bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(connectionName);
    }
    QString connectionName;
    QDBusConnection bus;
    FakeNotifications service;
    bool registered = false;
};

// A call to the bus itself on the program's own connection, and its answer: whatever the program
// sent on that connection before (a notice, and the service's answer or the bus's error) has been
// handled once this returns. Without a bus there is nothing in flight, and nothing to wait for.
bool roundTripOnTheSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    QSignalSpy answered(&watcher, &QDBusPendingCallWatcher::finished);
    return watcher.isFinished() || answered.wait(30000);
}

} // namespace

class BatchNoticeTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> f_;

    QString work(const QString& name) const { return QDir(f_->workFolder()).filePath(name); }

    // A batch of two good files and one the encoder cannot read, run to its end.
    TForm1& runBatch(bool programActive)
    {
        const QString encoder = QDir(f_->programFolder()).filePath(QStringLiteral("Nuxa.exe"));
        if (!QFile::copy(QStringLiteral(NUXA_ENCODER_EXE), encoder))
            qFatal("no encoder");
        writeWav(work(QStringLiteral("lote/a.wav")));
        writeWav(work(QStringLiteral("lote/c.wav")));
        QFile bad(work(QStringLiteral("lote/b.wav")));
        if (!bad.open(QIODevice::WriteOnly) || bad.write("no es audio") < 0)
            qFatal("cannot write");
        bad.close();
        TForm1& w = f_->open();
        w.show();
        w.batch().notice().setActiveCheck([programActive] { return programActive; });
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(work(QStringLiteral("lote")))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        QTest::mouseClick(w.Comenzar, Qt::LeftButton);
        if (!w.batch().runner())
            qFatal("no queue: %s", qPrintable(f_->desktop->messages.join(QLatin1Char('|')) + QLatin1Char('/') + w.Entrada->text()));
        if (!QTest::qWaitFor([&w] { return !w.batch().runner()->busy(); }, 60000))
            qFatal("the queue did not end");
        return w;
    }

private Q_SLOTS:
    void initTestCase() { nuxa::setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }
    void init() { f_ = std::make_unique<WindowFixture>(); }
    void cleanup()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<BatchWindow*>(window))
                window->close();
        }
        f_.reset();
    }

    // Under dbus-run-session: the notice reaches the service, and its click brings the list forward.
    void noticeThroughTheService()
    {
        ServiceOnBus onBus(QStringLiteral("servicio"));
        QVERIFY2(onBus.registered, "run under dbus-run-session");
        FakeNotifications& service = onBus.service;
        QDBusConnection& fake = onBus.bus;

        TForm1& w = runBatch(false);
        QTRY_COMPARE_WITH_TIMEOUT(service.bodies, QStringList{QStringLiteral("2 archivos codificados, 1 con error")}, 10000);
        QCOMPARE(service.summaries, QStringList{kApplicationTitle});
        // The installed menu entry is nuxagui.desktop, and the program's icon is installed as nuxagui.
        QCOMPARE(service.entries, QStringList{QStringLiteral("nuxagui")});
        QCOMPARE(service.icons, QStringList{QStringLiteral("nuxagui")});
        QVERIFY(service.actions.contains(QStringLiteral("default")));
        QTRY_COMPARE(w.batch().notice().lastId(), 41u);

        BatchWindow* list = w.batch().window();
        QVERIFY(list);
        list->hide();
        // Another notice's click does nothing (handed over as the bus would, and at once, so that
        // nothing needs to be waited for); this one's, through the bus, shows the list again.
        QVERIFY(QMetaObject::invokeMethod(&w.batch().notice(), "actionInvoked", Qt::DirectConnection, Q_ARG(uint, 40u),
                                          Q_ARG(QString, QStringLiteral("default"))));
        QVERIFY(!list->isVisible());
        QDBusMessage click = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
        click << 41u << QStringLiteral("default");
        QVERIFY(fake.send(click));
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 10000);
    }

    // While one of the program's windows is active the user sees the end already: no notice.
    void noNoticeWhileTheProgramIsActive()
    {
        ServiceOnBus onBus(QStringLiteral("servicio2"));
        QVERIFY2(onBus.registered, "run under dbus-run-session");
        TForm1& w = runBatch(true);
        QVERIFY(roundTripOnTheSessionBus());
        QVERIFY(onBus.service.bodies.isEmpty());
        QCOMPARE(w.batch().notice().lastId(), 0u);
    }

    // A bus with no notification service, or no bus at all: the batch ends as ever, nothing shown.
    void nothingFailsWithoutAService()
    {
        if (QDBusConnection::sessionBus().isConnected())
            QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kInterface));
        TForm1& w = runBatch(false);
        QVERIFY(roundTripOnTheSessionBus());
        QCOMPARE(w.batch().notice().lastId(), 0u);
        QVERIFY(f_->desktop->errors.isEmpty());
        QVERIFY(f_->desktop->messages.isEmpty());
        QVERIFY(w.batch().window()->isVisible());
        QCOMPARE(w.batch().runner()->queue().count(nuxa::ItemState::Done), std::size_t(2));
    }
};

QTEST_MAIN(BatchNoticeTest)
#include "batch_notice_test.moc"
