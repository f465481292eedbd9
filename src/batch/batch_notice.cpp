#include "batch/batch_notice.h"

#include "app/desktop.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

BatchNotice::BatchNotice(QObject* parent)
    : QObject(parent)
    , active_([] { return QApplication::activeWindow() != nullptr; })
{
}

void BatchNotice::send(const QString& text, QWidget* window)
{
    if (active_())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    window_ = window;
    if (!listening_) {
        listening_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                 SLOT(actionInvoked(uint, QString)));
    }
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The "default" action is what a click on the notice itself does.
    // The program's own icon, and the menu entry it is installed as (nuxagui.desktop), by one name.
    notify << kApplicationTitle << uint(0) << QStringLiteral(NUXA_ICON_NAME) << kApplicationTitle << text
           << QStringList{QStringLiteral("default"), QStringLiteral("Mostrar")}
           << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral(NUXA_ICON_NAME)}} << int(-1);
    // Asynchronous, so a slow or absent service never holds up the window; its failure is ignored.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<uint> reply = *call;
        call->deleteLater();
        if (reply.isError())
            return;
        lastId_ = reply.value();
        emit delivered();
    });
}

void BatchNotice::actionInvoked(uint id, const QString&)
{
    if (id == 0 || id != lastId_ || !window_)
        return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}
