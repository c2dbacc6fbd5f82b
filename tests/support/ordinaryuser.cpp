#include "support/ordinaryuser.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const passwd *nobody()
{
    static const passwd *entry = ::getpwnam("nobody");
    return entry;
}

}  // namespace

unsigned ordinaryUserId()
{
    return ::geteuid() == 0 && nobody() ? nobody()->pw_uid : ::geteuid();
}

unsigned ordinaryGroupId()
{
    return ::geteuid() == 0 && nobody() ? nobody()->pw_gid : ::getegid();
}

int asOrdinaryUser(const std::function<int()> &work)
{
    if (::geteuid() != 0)
        return work();
    if (!nobody())
        return -1;
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        const gid_t group = nobody()->pw_gid;
        if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(nobody()->pw_uid) != 0)
            ::_exit(127);
        ::_exit(work());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return -1;
    return WEXITSTATUS(status);
}
