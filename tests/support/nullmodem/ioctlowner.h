#pragma once

#include <dlfcn.h>
#include <string>
#include <sys/stat.h>

namespace testsupport {

// Empty when ioctl, as the dynamic linker found it, is the null-modem library's own; otherwise
// what it is instead. A library that loads but defines no ioctl hands out the C library's (a
// loaded library's symbols include its dependencies'), which must not pass for it.
inline std::string ioctlNotFrom(void *function, const std::string &library)
{
    Dl_info info{};
    if (!function || !::dladdr(function, &info) || !info.dli_fname)
        return "no ioctl found";
    struct stat found {
    }, wanted{};
    if (::stat(info.dli_fname, &found) == 0 && ::stat(library.c_str(), &wanted) == 0 &&
        found.st_dev == wanted.st_dev && found.st_ino == wanted.st_ino)
        return std::string();
    return std::string("ioctl is ") + info.dli_fname + "'s, not " + library + "'s";
}

} // namespace testsupport
