#pragma once
// The composition root's part for the main window's pages beyond Settings:
// makes the Languages, Vocabulary, Debug and Account page models for one
// MainWindow over the application's objects, joins them to the objects
// whose changes they show, and hands them to the window as its WindowPages.
//
// The Debug page's speech removal and "switching" come from the personal
// model once the application makes one; until then they are the speech
// holder's remove() and false. Main thread.

#include <QtGlobal>

namespace veltrin {

class Announcer;
class MainWindow;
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
};

// The window's pages, children of `window`.
WindowPages* makePages(MainWindow& window, const PageServices& services);

} // namespace veltrin
