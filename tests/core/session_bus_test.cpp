// Whether asking for the session bus would make libdbus start a bus of its own.
#include "run/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using nuxa::platform::sessionBusWouldAutolaunch;

// A runtime folder of the test's own, removed with everything in it.
class RuntimeFolder {
public:
    RuntimeFolder()
    {
        char name[] = "/tmp/nuxa-runtime-XXXXXX";
        if (::mkdtemp(name))
            path_ = name;
    }
    ~RuntimeFolder()
    {
        ::unlink(bus().c_str());
        ::rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    std::string bus() const { return path_ + "/bus"; }

    // A listening socket where a session's bus daemon keeps it.
    bool makeBusSocket() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, bus().c_str(), sizeof address.sun_path - 1);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        return bound;
    }

private:
    std::string path_;
};

TEST(SessionBus, AnAddressGivenIsUsed)
{
    EXPECT_FALSE(sessionBusWouldAutolaunch("unix:path=/run/user/1000/bus", ""));
    EXPECT_FALSE(sessionBusWouldAutolaunch("disabled:", ""));
}

TEST(SessionBus, NoAddressAndNoRuntimeFolderLaunchesOne)
{
    EXPECT_TRUE(sessionBusWouldAutolaunch("", ""));
    EXPECT_TRUE(sessionBusWouldAutolaunch("", "/nonexistent/runtime"));
}

TEST(SessionBus, TheSessionsOwnSocketIsTakenWithoutAnAddress)
{
    RuntimeFolder runtime;
    ASSERT_FALSE(runtime.path().empty());
    EXPECT_TRUE(sessionBusWouldAutolaunch("", runtime.path()));
    ASSERT_TRUE(runtime.makeBusSocket());
    EXPECT_FALSE(sessionBusWouldAutolaunch("", runtime.path()));
}

TEST(SessionBus, AFileThatIsNoSocketIsNoBus)
{
    RuntimeFolder runtime;
    ASSERT_FALSE(runtime.path().empty());
    std::ofstream(runtime.bus()) << "no soy un socket\n";
    EXPECT_TRUE(sessionBusWouldAutolaunch("", runtime.path()));
}

// libdbus takes only a socket of the user's own: another user's is no bus of this session.
TEST(SessionBus, AnotherUsersSocketIsNoBus)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the socket to another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    RuntimeFolder runtime;
    ASSERT_TRUE(runtime.makeBusSocket());
    ASSERT_EQ(::chown(runtime.bus().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_TRUE(sessionBusWouldAutolaunch("", runtime.path()));
}

} // namespace
