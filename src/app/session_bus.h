#pragma once

// The session bus (D-Bus) without an address to reach it. Qt's accessibility bridge and the
// batch's desktop notice ask for the session bus; told no address, libdbus starts a bus of its own
// through X11 (dbus-launch, and a dbus-daemon), which nothing ends when the program does, and
// writes ~/.dbus/session-bus/. With no bus given there is none the desktop's notices or a screen
// reader listen on, so the program goes without one instead.
namespace nuxa {

class SessionBusGuard {
public:
    // Before the application object: from here on, an ask for the session bus finds none rather
    // than starting one, when no bus is given (no address, no bus socket of the user's session).
    SessionBusGuard();
    // After it: the program's one session connection (kept for its whole life, failed here) is
    // made, and the environment is put back as it was, for the programs this one starts.
    void settle();
    ~SessionBusGuard();

    SessionBusGuard(const SessionBusGuard&) = delete;
    SessionBusGuard& operator=(const SessionBusGuard&) = delete;

private:
    bool addressSet_ = false;
};

} // namespace nuxa
