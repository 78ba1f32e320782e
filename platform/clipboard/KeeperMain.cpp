// veltrin-keeper: serves the user's own clipboard contents after the program
// that handed them over has ended (SelectionKeeper.hpp), until another client
// takes the selection or its display goes.
//
//     veltrin-keeper x11|x11-handed|wayland DISPLAY clipboard|primary
//
// The contents come on the standard input; "owned" goes to the standard
// output once the selection is the keeper's. Exit status 0 once the
// selection went elsewhere; 1 when the contents or the selection could not
// be had; 2 for a wrong argument list.

#include "platform/clipboard/DataControlClipboard.hpp"
#include "platform/clipboard/SelectionKeeper.hpp"
#include "platform/clipboard/X11Clipboard.hpp"

#include <QByteArray>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace veltrin::platform;

namespace {

// How often the keeper asks whether the selection is still its own.
constexpr std::chrono::milliseconds look { 250 };

std::unique_ptr<SystemClipboard> selectionOf(const char* backEnd, const QByteArray& display, bool primary)
{
    if (std::strcmp(backEnd, "wayland") == 0)
        return std::make_unique<DataControlClipboard>(
            primary ? DataControlClipboard::Selection::primary : DataControlClipboard::Selection::clipboard,
            DataControlClipboard::connection(display), QString());
    const bool handed = std::strcmp(backEnd, "x11-handed") == 0;
    if (!handed && std::strcmp(backEnd, "x11") != 0)
        return nullptr;
    return std::make_unique<X11Clipboard>(
        primary ? X11Clipboard::Selection::primary : X11Clipboard::Selection::clipboard, display,
        handed ? X11Clipboard::Handing::compositor : X11Clipboard::Handing::direct, QString());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[3], "clipboard") != 0 && std::strcmp(argv[3], "primary") != 0))
        return 2;
    // Out of the program's session and process group, and no child of it:
    // the first process ends at once, before any thread exists.
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child > 0)
        _exit(0);
    setsid();
    // Nothing of the program's but the socket (standard input and output) and its log (standard error).
    ::close_range(3, ~0U, 0);
    // A paste's reader that goes away must not end the keeper.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    const auto contents = SelectionKeeper::receive(STDIN_FILENO);
    if (!contents || contents->isEmpty())
        return 1;
    const auto selection = selectionOf(argv[1], QByteArray(argv[2]), std::strcmp(argv[3], "primary") == 0);
    if (!selection)
        return 2;
    const auto mine = selection->write(*contents);
    if (!mine)
        return 1;
    constexpr char owned[] = "owned\n";
    [[maybe_unused]] const ssize_t told = ::write(STDOUT_FILENO, owned, sizeof owned - 1);
    // Nothing of the program stays open: its socket, its log (whoever waits
    // for the end of its output waits for the program alone), its working
    // folder. What the keeper would log from here on goes nowhere.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO)
        ::close(null);
    [[maybe_unused]] const int moved = ::chdir("/");
    while (selection->change() == *mine && selection->failure().isEmpty())
        std::this_thread::sleep_for(look);
    return 0;
}
