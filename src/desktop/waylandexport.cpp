#include "waylandexport.h"

#include "xdg-foreign-unstable-v2-client-protocol.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace velmora {

namespace {

// One export of a toplevel. Its objects dispatch on a private queue, so the round trips below never
// run the toolkit's own Wayland events in the middle of a request. Members in the order they are
// made; teardown runs the other way.
struct WaylandExport
{
    wl_display *display = nullptr; // the toolkit's connection, not ours to close
    wl_event_queue *queue = nullptr;
    wl_display *wrapper = nullptr;
    wl_registry *registry = nullptr;
    zxdg_exporter_v2 *exporter = nullptr;
    zxdg_exported_v2 *exported = nullptr;
    char *handle = nullptr;
};

// GUI thread only, like everything in this file.
WaylandExport *currentExport = nullptr;
bool quitHookInstalled = false;
QPointer<QWindow> watchedWindow;

void destroyExport(WaylandExport *e)
{
    if (e->exported)
        zxdg_exported_v2_destroy(e->exported);
    if (e->exporter)
        zxdg_exporter_v2_destroy(e->exporter);
    if (e->registry)
        wl_registry_destroy(e->registry);
    if (e->wrapper)
        wl_proxy_wrapper_destroy(e->wrapper);
    if (e->queue)
        wl_event_queue_destroy(e->queue);
    // The revocation goes out now, not with the toolkit's next flush: the portal's dialog may be
    // about to take the handle up, or this process about to end.
    wl_display_flush(e->display);
    std::free(e->handle);
    delete e;
}

void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *e = static_cast<WaylandExport *>(data);
    if (!e->exporter && std::strcmp(interface, zxdg_exporter_v2_interface.name) == 0)
        e->exporter = static_cast<zxdg_exporter_v2 *>(wl_registry_bind(registry, name, &zxdg_exporter_v2_interface, 1));
}

void onGlobalRemove(void *, wl_registry *, uint32_t)
{
}

const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

void onHandle(void *data, zxdg_exported_v2 *, const char *handle)
{
    auto *e = static_cast<WaylandExport *>(data);
    std::free(e->handle);
    e->handle = strdup(handle);
}

const zxdg_exported_v2_listener exportedListener{onHandle};

} // namespace

void dropWaylandExport()
{
    if (!currentExport)
        return;
    destroyExport(currentExport);
    currentExport = nullptr;
}

QString waylandExportHandle(QWindow *window)
{
    dropWaylandExport();
    if (!window || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return QString();
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return QString();
    auto *display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
    auto *surface = display ? static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window)) : nullptr;
    if (!surface)
        return QString();

    auto *e = new WaylandExport;
    e->display = display;
    const auto giveUp = [e] {
        destroyExport(e);
        return QString();
    };
    e->queue = wl_display_create_queue(display);
    if (!e->queue)
        return giveUp();
    e->wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    if (!e->wrapper)
        return giveUp();
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(e->wrapper), e->queue);
    e->registry = wl_display_get_registry(e->wrapper);
    if (!e->registry)
        return giveUp();
    wl_registry_add_listener(e->registry, &registryListener, e);
    if (wl_display_roundtrip_queue(display, e->queue) < 0 || !e->exporter)
        return giveUp();
    e->exported = zxdg_exporter_v2_export_toplevel(e->exporter, surface);
    if (!e->exported)
        return giveUp();
    zxdg_exported_v2_add_listener(e->exported, &exportedListener, e);
    if (wl_display_roundtrip_queue(display, e->queue) < 0 || !e->handle || !*e->handle)
        return giveUp();

    currentExport = e;
    if (!quitHookInstalled && QCoreApplication::instance()) {
        quitHookInstalled = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &dropWaylandExport);
    }
    // The connection stays: every window once exported revokes the current export when it hides.
    if (watchedWindow.data() != window) {
        watchedWindow = window;
        QObject::connect(window, &QWindow::visibleChanged, window, [](bool visible) {
            if (!visible)
                dropWaylandExport();
        });
    }
    return QStringLiteral("wayland:") + QString::fromLatin1(e->handle);
}

} // namespace velmora
