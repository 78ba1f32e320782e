// Keyboards under /dev/input for a program this machine cannot give real ones
// (it has no uinput), loaded into that program with LD_PRELOAD. Every path
// under /dev/input is taken from the folder $VELTRIN_STAND_IN_INPUT instead,
// where a test makes each keyboard a FIFO (eventN) and writes struct
// input_event records into it, as the kernel's device would send them; the
// evdev queries libevdev makes of such a FIFO are answered as a keyboard's
// (every key below the buttons, no axes, no LEDs). The folder is watched with
// inotify as /dev/input is, so a FIFO made or removed later is a keyboard
// plugged or unplugged. Nothing else of the program changes.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char devices[] = "/dev/input";
constexpr char deviceName[] = "Stand-in keyboard";

template <class F> F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// `path` with /dev/input replaced by the stand-in folder; `path` itself
// when it lies elsewhere or no folder is set.
const char* moved(const char* path)
{
    static const char* folder = std::getenv("VELTRIN_STAND_IN_INPUT");
    constexpr size_t length = sizeof devices - 1;
    if (!folder || !path || std::strncmp(path, devices, length) != 0 || (path[length] && path[length] != '/'))
        return path;
    thread_local char buffer[4096];
    if (std::snprintf(buffer, sizeof buffer, "%s%s", folder, path + length) >= int(sizeof buffer))
        return path;
    return buffer;
}

bool standIn(int fd)
{
    struct stat status { };
    return fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

void setBit(unsigned char* bits, size_t size, unsigned bit)
{
    if (bit / 8 < size)
        bits[bit / 8] |= static_cast<unsigned char>(1U << (bit % 8));
}

// A keyboard's answer to an evdev query that reads into `data`: the number
// of bytes given for names and bit sets, else 0.
int answer(unsigned long request, void* data)
{
    const unsigned number = _IOC_NR(request);
    const size_t size = _IOC_SIZE(request);
    auto* bytes = static_cast<unsigned char*>(data);
    if (_IOC_DIR(request) != _IOC_READ || !data)
        return 0; // the writes (a grab, a clock) are taken as done
    std::memset(data, 0, size);
    if (request == EVIOCGVERSION) {
        *static_cast<int*>(data) = EV_VERSION;
        return 0;
    }
    if (number == _IOC_NR(EVIOCGNAME(0))) {
        std::strncpy(static_cast<char*>(data), deviceName, size);
        return int(std::strlen(deviceName) + 1 < size ? std::strlen(deviceName) + 1 : size);
    }
    if (number == _IOC_NR(EVIOCGBIT(0, 0))) {
        setBit(bytes, size, EV_SYN);
        setBit(bytes, size, EV_KEY);
        return int(size);
    }
    if (number == _IOC_NR(EVIOCGBIT(EV_KEY, 0))) {
        for (unsigned code = KEY_ESC; code < BTN_MISC; ++code)
            setBit(bytes, size, code);
        return int(size);
    }
    if (number > _IOC_NR(EVIOCGBIT(0, 0)) && number < _IOC_NR(EVIOCGBIT(EV_MAX, 0)) + 1)
        return int(size); // no events of any other type
    return 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(arguments, int)) : 0;
    va_end(arguments);
    return real(moved(path), flags, mode);
}

int open64(const char* path, int flags, ...)
{
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(arguments, int)) : 0;
    va_end(arguments);
    return real(moved(path), flags, mode);
}

int __open_2(const char* path, int flags)
{
    static const auto real = next<int (*)(const char*, int)>("__open_2");
    return real(moved(path), flags);
}

int __open64_2(const char* path, int flags)
{
    static const auto real = next<int (*)(const char*, int)>("__open64_2");
    return real(moved(path), flags);
}

int openat(int dir, const char* path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(arguments, int)) : 0;
    va_end(arguments);
    return real(dir, moved(path), flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(arguments, int)) : 0;
    va_end(arguments);
    return real(dir, moved(path), flags, mode);
}

DIR* opendir(const char* path)
{
    static const auto real = next<DIR* (*)(const char*)>("opendir");
    return real(moved(path));
}

int stat(const char* path, struct stat* status)
{
    static const auto real = next<int (*)(const char*, struct stat*)>("stat");
    return real(moved(path), status);
}

int stat64(const char* path, struct stat64* status)
{
    static const auto real = next<int (*)(const char*, struct stat64*)>("stat64");
    return real(moved(path), status);
}

int lstat(const char* path, struct stat* status)
{
    static const auto real = next<int (*)(const char*, struct stat*)>("lstat");
    return real(moved(path), status);
}

int lstat64(const char* path, struct stat64* status)
{
    static const auto real = next<int (*)(const char*, struct stat64*)>("lstat64");
    return real(moved(path), status);
}

int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* status)
{
    static const auto real = next<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    return real(dir, moved(path), flags, mask, status);
}

int access(const char* path, int mode)
{
    static const auto real = next<int (*)(const char*, int)>("access");
    return real(moved(path), mode);
}

int inotify_add_watch(int fd, const char* path, uint32_t mask)
{
    static const auto real = next<int (*)(int, const char*, uint32_t)>("inotify_add_watch");
    return real(fd, moved(path), mask);
}

int ioctl(int fd, unsigned long request, ...)
{
    static const auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    void* data = va_arg(arguments, void*);
    va_end(arguments);
    if (_IOC_TYPE(request) == 'E' && standIn(fd))
        return answer(request, data);
    return real(fd, request, data);
}

} // extern "C"
