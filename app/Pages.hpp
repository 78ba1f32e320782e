#pragma once
// The composition root's part for the main window's pages beyond Settings:
// makes the Languages, Vocabulary, Debug and Account page models for one
// MainWindow over the application's objects, joins them to the objects
// whose changes they show, and hands them to the window as its WindowPages.
//
// The Debug page removes the speech models through the personal model
// (its release and the speech models) and counts its switch as busy; the
// Settings page's first item is the personal-model section over it.
// Main thread.

#include <QString>
#include <QtGlobal>

namespace veltrin {

class Announcer;
class Feedback;
class MainWindow;
class SessionStatus;
class Veltrin;
class WindowPages;

namespace platform {
class Defaults;
class ReduceMotion;
class SerialQueue;
}

struct PageServices {
    Veltrin& veltrin;
    platform::Defaults& defaults;
    platform::ReduceMotion& reduceMotion;
    platform::SerialQueue& removal; // where the compiled-model cache is removed
    Announcer& announcer;
    Feedback& feedback; // the click feedback of Sign Out
    SessionStatus& session; // the Debug page's rows of the session and its back ends
};

// The window's pages, children of `window`.
WindowPages* makePages(MainWindow& window, const PageServices& services);

// Puts `text` on the clipboard as plain text, as a Copy button does.
void copyPlainText(const QString& text);

} // namespace veltrin
