/*
 * Explains why opening a serial device was refused. LookUp stats the device and reads its owning
 * group, the process's current groups and the groups that the user database gives the user's next
 * login. Advice turns those facts into one message, checking the cases in a fixed order: the group
 * cannot help, the user is unknown, the group is already on record, or the user must be added.
 */
#include "PortAccess.h"

#include <QFile>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PortAccess {

namespace {

QString groupName(gid_t gid) {
    // A 16 KiB buffer is used for the group entry. If the lookup fails or the buffer is too small,
    // the group is shown by its number.
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

bool processHas(gid_t gid) {
    // The effective group counts as well as the supplementary ones. getgroups with 0 only asks how
    // many there are.
    if (getegid() == gid) return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[size_t(i)] == gid) return true;
    return false;
}

} // namespace

Facts LookUp(const QString& path, int error) {
    Facts f;
    f.error = error;
    struct stat st{};
    // When stat fails, only the error is set, and the empty group makes Advice return empty.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return f;
    f.group = groupName(st.st_gid);
    f.userOwnsDevice = st.st_uid == geteuid();
    f.groupMayReadWrite = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    f.memberNow = processHas(st.st_gid);

    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* me = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &me) != 0 || !me) return f;
    f.user = QString::fromLocal8Bit(me->pw_name);
    // The groups the next login gets, from the user database.
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(me->pw_name, me->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(me->pw_name, me->pw_gid, groups.data(), &count) < 0) count = 0;
    }
    for (int i = 0; i < count; ++i)
        if (groups[size_t(i)] == st.st_gid) f.memberOnRecord = true;
    return f;
}

QString Advice(const Facts& f) {
    // Only a permission error can be helped by group membership.
    if ((f.error != EACCES && f.error != EPERM) || f.group.isEmpty()) return {};
    if (f.userOwnsDevice || f.memberNow) return {};
    if (!f.groupMayReadWrite)
        return QStringLiteral("このデバイスはグループ %1 にも読み書きを許していません。管理者に権限の設定を頼んでください")
            .arg(f.group);
    // Without a user name, the advice cannot name whom to add.
    if (f.user.isEmpty())
        return QStringLiteral("このポートを使うには、グループ %1 に入ってから、ログインし直してください").arg(f.group);
    // Listed in the database but missing from the process: the membership was added after this
    // login.
    if (f.memberOnRecord)
        return QStringLiteral("ユーザー %1 はグループ %2 に入っていますが、今のログインにはまだ効いていません。"
                              "ログインし直してください")
            .arg(f.user, f.group);
    return QStringLiteral("このポートを使うには、ユーザー %1 をグループ %2 に入れて (sudo usermod -aG %2 %1)、"
                          "ログインし直してください")
        .arg(f.user, f.group);
}

} // namespace PortAccess
