#include "platform/windows/DisplayLoss.hpp"

#include "platform/core/Log.hpp"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <glib.h>
#include <xcb/xcb.h>

#include <mutex>

namespace veltrin::platform {

namespace {

const Log log(QStringLiteral("display"));

// The guarded connection and the source functions Qt gave its event source.
xcb_connection_t* guarded = nullptr;
const GSourceFuncs* qtFunctions = nullptr;
GSourceFuncs guardFunctions {};
std::function<void()>* onLoss = nullptr;
bool lostOnce = false; // main thread
std::atomic<bool> lostFlag { false };

bool broken()
{
    return xcb_connection_has_error(guarded) != 0;
}

// Ready once when the connection broke, so that dispatch() tells of it; never
// again after that.
gboolean guardPrepare(GSource* source, gint* timeout)
{
    if (lostOnce)
        return FALSE;
    if (broken())
        return TRUE;
    return qtFunctions->prepare ? qtFunctions->prepare(source, timeout) : FALSE;
}

gboolean guardCheck(GSource* source)
{
    if (lostOnce)
        return FALSE;
    if (broken())
        return TRUE;
    return qtFunctions->check ? qtFunctions->check(source) : FALSE;
}

gboolean guardDispatch(GSource* source, GSourceFunc callback, gpointer data)
{
    // The last look before Qt reads the connection, which would end the process.
    if (!lostOnce && !broken())
        return qtFunctions->dispatch(source, callback, data);
    if (!std::exchange(lostOnce, true)) {
        lostFlag = true;
        log.error(QStringLiteral("The X display's connection broke (error %1): ending once the takes are kept")
                      .arg(xcb_connection_has_error(guarded)));
        if (onLoss && *onLoss)
            (*onLoss)();
    }
    return G_SOURCE_CONTINUE;
}

// Xlib's I/O error handler is one for the process; this one returns, so that
// each display's exit handler decides.
int ioError(Display* display)
{
    log.notice(QStringLiteral("an X display connection broke (%1)")
                   .arg(QString::fromLocal8Bit(DisplayString(display) ? DisplayString(display) : "")));
    return 0;
}

void ownIOErrors()
{
    XSetIOErrorHandler(ioError);
}

void brokenExit(Display*, void* flag)
{
    static_cast<std::atomic<bool>*>(flag)->store(true);
}

} // namespace

bool DisplayLoss::watch(std::function<void()> lost)
{
    ownIOErrors();
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        log.notice(QStringLiteral("the windows are not on X11: the loss of the display ends the program at once"));
        return false;
    }
    // Qt's own Xlib display: its loss must not end the process from Xlib either.
    static std::atomic<bool> qtXlibBroken { false };
    if (x11->display())
        XSetIOErrorExitHandler(x11->display(), brokenExit, &qtXlibBroken);
    GSource* source = nullptr;
    GMainContext* context = g_main_context_default();
    // Source ids count up from 1 in the context; Qt attached its sources as the application was made.
    for (guint id = 1; id < 4096 && !source; ++id) {
        GSource* candidate = g_main_context_find_source_by_id(context, id);
        if (candidate && g_strcmp0(g_source_get_name(candidate), "[Qt] XcbEventSource") == 0)
            source = candidate;
    }
    if (!source) {
        log.notice(QStringLiteral("Qt's X11 event source was not found (no glib event loop?): the loss of the "
                                  "display ends the program at once"));
        return false;
    }
    guarded = static_cast<xcb_connection_t*>(x11->connection());
    onLoss = new std::function<void()>(std::move(lost));
    g_source_ref(source); // never given back: the source stays valid for the run
    qtFunctions = source->source_funcs;
    guardFunctions = *qtFunctions;
    guardFunctions.prepare = guardPrepare;
    guardFunctions.check = guardCheck;
    guardFunctions.dispatch = guardDispatch;
    source->source_funcs = &guardFunctions;
    return true;
}

void DisplayLoss::survive(_XDisplay* display, std::atomic<bool>& broken)
{
    if (!display)
        return;
    ownIOErrors();
    XSetIOErrorExitHandler(display, brokenExit, &broken);
}

bool DisplayLoss::happened()
{
    return lostFlag;
}

} // namespace veltrin::platform
