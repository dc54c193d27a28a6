#include "PtyLink.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace trelvo::sim {

namespace {
std::string errnoText() { return std::strerror(errno); }
} // namespace

PtyLink::~PtyLink() {
    removeLink();
    closeMaster();
    if (mSlave >= 0) ::close(mSlave);
}

bool PtyLink::open(std::string* error) {
    mMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mMaster < 0 || grantpt(mMaster) != 0 || unlockpt(mMaster) != 0) {
        *error = "cannot open a pseudo-terminal: " + errnoText();
        return false;
    }
    char name[128];
    if (ptsname_r(mMaster, name, sizeof name) != 0) {
        *error = "ptsname: " + errnoText();
        return false;
    }
    mSlavePath = name;
    mSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mSlave < 0) {
        *error = mSlavePath + ": " + errnoText();
        return false;
    }
    termios t{};
    if (tcgetattr(mSlave, &t) != 0) {
        *error = "tcgetattr: " + errnoText();
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(mSlave, TCSANOW, &t) != 0) {
        *error = "tcsetattr: " + errnoText();
        return false;
    }
    const int flags = fcntl(mMaster, F_GETFL);
    fcntl(mMaster, F_SETFL, flags | O_NONBLOCK);
    // Packet mode: every read starts with a header byte, and a client's flush of its output shows
    // up as a header of its own (TIOCPKT_FLUSHWRITE).
    int on = 1;
    if (::ioctl(mMaster, TIOCPKT, &on) != 0) {
        *error = "TIOCPKT: " + errnoText();
        return false;
    }
    return true;
}

bool PtyLink::makeLink(const std::string& path, std::string* error) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        *error = path + " exists and is not a link";
        return false;
    }
    // Made beside the target and renamed over it, so the path never points nowhere.
    const std::string temp = path + ".new" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(mSlavePath.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        *error = path + ": " + errnoText();
        ::unlink(temp.c_str());
        return false;
    }
    mLink = path;
    return true;
}

void PtyLink::removeLink() {
    if (mLink.empty()) return;
    char target[256];
    const ssize_t n = ::readlink(mLink.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == mSlavePath) ::unlink(mLink.c_str());
    mLink.clear();
}

void PtyLink::waitUntilRead(int milliseconds) const {
    if (mSlave < 0) return;
    for (int waited = 0; waited < milliseconds; waited += 5) {
        // A write to the master reaches the slave's input queue through a kernel work item; a
        // poll() on the slave runs it, so the count below includes what was just written.
        pollfd p{mSlave, POLLIN, 0};
        ::poll(&p, 1, 0);
        int waiting = 0;
        if (::ioctl(mSlave, TIOCINQ, &waiting) != 0 || waiting == 0) return;
        timespec ts{0, 5'000'000};
        nanosleep(&ts, nullptr);
    }
}

void PtyLink::closeMaster() {
    if (mMaster >= 0) ::close(mMaster);
    mMaster = -1;
}

} // namespace trelvo::sim
