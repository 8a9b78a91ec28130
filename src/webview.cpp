/*
 * Shows a single GTK window holding a WebKit view of the given address, and lets coroutines on
 * other threads ask for a file through a native dialog. run() builds the window on the calling
 * thread, connects the signal handlers, raises g_window_running and stays in gtk_main. The file
 * picker reads that flag, hands its dialog to the GTK main context and posts the answer back to
 * the requester's executor. Closing the window ends the process inside on_delete, so code after
 * run() sees only a failed start or a loop that was quit.
 */
#include "src/webview.hpp"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/src/log.hpp"

namespace skerrow::webview {
namespace {

constexpr const char* kTarget = "skerrow::webview";

// Set once the GTK main loop runs; dialogs are only offered from then on.
std::atomic<bool> g_window_running{false};

// The negated test catches NaN as well as zero and negatives. The upper bound is tested before the
// cast because converting an out-of-range double to unsigned is undefined: -3.0 and NaN give 0,
// 5e9 gives 4294967295.
unsigned clamp_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<unsigned>::max())) return std::numeric_limits<unsigned>::max();
    return static_cast<unsigned>(v);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
    common::log::info(kTarget, "Window closed");
    // _exit skips the usual stdio flushing, so log lines still buffered would be lost without
    // these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    // Destructors under live threads (server, contexts) must not turn a close into a crash.
    _exit(0);
    return TRUE;
}

void on_size_allocate(GtkWidget* widget, GdkRectangle* alloc, gpointer) {
    // GTK allocations are already logical; the scale factor gives the device pixels back.
    double scale = gtk_widget_get_scale_factor(widget);
    auto size = to_logical(alloc->width * scale, alloc->height * scale, scale);
    // GTK also allocates when nothing has changed size, so only a new size is logged. The ~0u
    // start values make the first allocation count as new.
    static unsigned last_w = ~0u, last_h = ~0u;
    if (size.width == last_w && size.height == last_h) return;
    last_w = size.width;
    last_h = size.height;
    common::log::info(kTarget, "Resized: LogicalSize {{ width: {}, height: {} }}", size.width, size.height);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    // The signal fires at several stages of one load; only the last is logged.
    if (event != WEBKIT_LOAD_FINISHED) return;
    const gchar* uri = webkit_web_view_get_uri(view);
    common::log::info(kTarget, "Page loaded: {}", uri ? uri : "");
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    common::log::warn(kTarget, "Page failed to load: {}: {}", uri ? uri : "", error ? error->message : "");
    return FALSE;  // the view shows its own error page
}

class GtkFilePicker final : public core::FilePicker {
public:
    boost::asio::awaitable<std::optional<std::filesystem::path>> pick_file(Filter filter) override {
        // Without a running loop no thread need own the default context, and g_main_context_invoke
        // could then call the function right here, on a thread that is not GTK's.
        if (!g_window_running.load()) co_return std::nullopt;
        co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                       void(std::optional<std::filesystem::path>)>(
            [filter = std::move(filter)](auto handler) mutable {
                using Handler = decltype(handler);
                struct Job {
                    Filter filter;
                    Handler handler;
                };
                // The C callback takes one pointer, so the filter and the move-only handler travel
                // in a heap object. The callback's unique_ptr takes ownership and frees it.
                auto* job = new Job{std::move(filter), std::move(handler)};
                g_main_context_invoke(
                    nullptr,
                    +[](gpointer data) -> gboolean {
                        std::unique_ptr<Job> job(static_cast<Job*>(data));
                        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
                            nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
                        GtkFileFilter* f = gtk_file_filter_new();
                        gtk_file_filter_set_name(f, job->filter.name.c_str());
                        for (const auto& ext : job->filter.extensions) {
                            // Extensions come without the dot: "xml" becomes "*.xml".
                            gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
                        }
                        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);
                        std::optional<std::filesystem::path> chosen;
                        // This blocks in a nested main loop, so the window stays responsive while
                        // the dialog is open. Any answer but accept leaves the choice empty.
                        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
                            if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                                // A path that is not valid UTF-8 answers nothing.
                                if (g_utf8_validate(name, -1, nullptr)) chosen = std::filesystem::path(name);
                                g_free(name);
                            }
                        }
                        g_object_unref(dialog);
                        // Taken before the handler is moved into the lambda below, which leaves
                        // job->handler empty.
                        auto ex = boost::asio::get_associated_executor(job->handler);
                        // Posted rather than called, so that the coroutine resumes on its own
                        // executor and not on the GTK thread.
                        boost::asio::post(ex, [h = std::move(job->handler), chosen]() mutable {
                            std::move(h)(chosen);
                        });
                        // The callback must run once only: the job is freed on return.
                        return G_SOURCE_REMOVE;
                    },
                    job);
            },
            boost::asio::use_awaitable);
    }
};

}  // namespace

LogicalSize to_logical(double width_px, double height_px, double scale) {
    // A scale that is zero, negative, NaN, infinite or subnormal counts as 1. For example 1001
    // pixels at scale 2 give 500.5, rounded to 501.
    if (!(scale > 0) || !std::isnormal(scale)) scale = 1.0;
    return {clamp_u32(std::round(width_px / scale)), clamp_u32(std::round(height_px / scale))};
}

std::shared_ptr<core::FilePicker> file_picker() {
    static auto picker = std::make_shared<GtkFilePicker>();
    return picker;
}

namespace {
// True when the environment names a language locale (not C or POSIX), as gettext looks it up.
bool has_language_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // The first variable that is set and not empty decides alone, even when a later one names
        // a language. LC_ALL empty, LC_MESSAGES unset and LANG "C.UTF-8" answer false.
        if (v == nullptr || *v == '\0') continue;
        const std::string_view value(v);
        return !(value == "C" || value == "POSIX" || value.starts_with("C.") || value.starts_with("POSIX."));
    }
    return false;
}
}  // namespace

bool running() { return g_window_running.load(); }

common::IoError run(const std::string& address) {
    // Unlike gtk_init, this reports a missing display instead of ending the process, so the caller
    // can go on.
    if (!gtk_init_check(nullptr, nullptr)) {
        return {common::IoErrorKind::Unsupported, "no display"};
    }
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // A display may name no primary monitor; the first one then stands in. With no monitor at all
    // the 800 by 600 below remains.
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    int width = 800, height = 600;
    if (monitor) {
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        int scale = gdk_monitor_get_scale_factor(monitor);
        // The monitor's size in device pixels, requested as a logical size.
        width = geometry.width * scale;
        height = geometry.height * scale;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return common::IoError::other("the window could not be created");
    gtk_window_set_title(GTK_WINDOW(window), "SKERROW");
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);

    // Under the C or POSIX locale WebKit offers "C" as the page's language, which is no
    // language tag: the page's Intl number formats then throw and the interface stays empty.
    if (!has_language_locale()) {
        const gchar* const languages[] = {"en-US", nullptr};
        // The list must end in null, and it is set on the default context because the view created
        // next uses that one.
        webkit_web_context_set_preferred_languages(webkit_web_context_get_default(), languages);
    }
    GtkWidget* view = webkit_web_view_new();
    if (!view) {
        gtk_widget_destroy(window);
        return common::IoError::other("the browser view could not be created");
    }
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // The window takes over the view's floating reference here, so from now on the view lives and
    // dies with it.
    gtk_container_add(GTK_CONTAINER(window), view);

    // Connected before the load starts and the window is shown, so that the first events are not
    // missed.
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
    g_signal_connect(window, "size-allocate", G_CALLBACK(on_size_allocate), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);

    // Raised only when nothing in the setup can fail any more: the early returns above leave
    // running() false.
    g_window_running.store(true);
    gtk_main();
    // gtk_main only returns if something quits the loop; the window is gone by then.
    g_window_running.store(false);
    return common::IoError::other("the window's event loop ended");
}

}  // namespace skerrow::webview
