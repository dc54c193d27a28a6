#pragma once

#include <QProcess>
#include <QString>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

// Permissions do not hold root back. As root, a child process can be made to run as the user
// "nobody", for whom they hold as for an operator's account; another user cannot switch.
namespace OtherUser {

inline bool Possible() { return ::geteuid() == 0; }

// The child started by `p` runs as "nobody" (no supplementary groups). A child that cannot
// become it exits with 126 before running anything.
inline void RunAsNobody(QProcess& p) {
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    p.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
    });
}

inline QString NobodyName() {
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? QString::fromLocal8Bit(nobody->pw_name) : QStringLiteral("65534");
}

} // namespace OtherUser
