/*
 * Wraps a WebKitGTK web view with an ephemeral session, lets page scripts post messages to weakly
 * held native handlers, switches page scrolling by a user style sheet, and reports finished loads
 * to a weak delegate. Signal handlers and asynchronous callbacks carry a pointer to this view, a
 * Channel or a heap box; the destructors disconnect the signals, and each box is freed by its own
 * callback. loadFileURL compiles folder-limiting content rules and starts the page load only once
 * they are installed.
 */
#include "platform/ui/WebView.hpp"

#include <webkit/webkit.h>

#include "platform/bundle/Bundle.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/ui/ReadAccessRules.hpp"

namespace quillorchard::ui {

namespace {

// Undefined gives null; text that cannot be made or parsed gives a default Json, since parsing is
// asked not to throw.
Json jsonOf(JSCValue* value) {
    if (jsc_value_is_undefined(value)) {
        return nullptr;
    }
    char* text = jsc_value_to_json(value, 0);
    Json json = text != nullptr ? Json::parse(text, nullptr, false) : Json();
    g_free(text);
    return json.is_discarded() ? Json() : json;
}

Logger webViewLogger() {
    return Logger(std::string(mainBundleIdentifier()), std::string(mainBundleExecutableName()) + "/WebView");
}

// The weak pointer to the view's self_ tells the compile callback whether the view still exists.
struct PendingLoad {
    std::weak_ptr<WebView*> view;
    URL url;
};

struct PendingEvaluation {
    WebView::EvaluationCompletion completion;
};

}  // namespace

// Each handler's data is a Channel freed with this object, so every handler is disconnected.
UserContentController::~UserContentController() {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webView_);
    for (const auto& channel : channels_) {
        g_signal_handlers_disconnect_by_data(manager, channel.get());
    }
}

void UserContentController::addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler,
                                                    const std::string& name) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webView_);
    // Channels live on the heap so the pointer given to the signal stays valid as channels_ grows.
    auto channel = std::make_unique<Channel>(Channel{this, name, std::move(handler)});
    // Connected before registering, so that no early message is missed.
    const gulong connection = g_signal_connect(manager, ("script-message-received::" + name).c_str(),
                                               G_CALLBACK(&UserContentController::received), channel.get());
    // On failure the handler is disconnected and the channel is freed on return, so nothing stays
    // connected.
    if (!webkit_user_content_manager_register_script_message_handler(manager, name.c_str(), nullptr)) {
        g_signal_handler_disconnect(manager, connection);
        return;
    }
    channels_.push_back(std::move(channel));
}

// Drops the message when its handler is gone; otherwise the body goes through jsonOf.
void UserContentController::received(void*, void* value, void* data) {
    const auto* channel = static_cast<const Channel*>(data);
    if (const auto handler = channel->handler.lock()) {
        handler->userContentControllerDidReceiveScriptMessage(
            *channel->controller, {channel->name, jsonOf(static_cast<JSCValue*>(value))});
    }
}

void ScrollView::setScrollEnabled(bool enabled) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webView_);
    // Enabling removes every user style sheet of this manager, not only the ones added here.
    if (enabled) {
        webkit_user_content_manager_remove_all_style_sheets(manager);
        return;
    }
    // Each disabling call adds one more overflow-hiding sheet for all frames; one enabling call
    // removes them all.
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new("html, body { overflow: hidden !important; }",
                                                              WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(manager, sheet);
    webkit_user_style_sheet_unref(sheet);
}

// The local session reference is dropped after the web view is created with it.
WebView::WebView()
    : View([] {
          WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
          GtkWidget* widget =
              GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
          g_object_unref(session);
          return widget;
      }()),
      webView_(WEBKIT_WEB_VIEW(widget())),
      userContentController_(webView_),
      scrollView_(webView_) {
    g_signal_connect(webView_, "load-changed", G_CALLBACK(&WebView::loadChanged), this);
}

WebView::~WebView() {
    // No load event reaches a view being destroyed; self_ then expires with this object, so
    // pending rule compilations skip the load.
    g_signal_handlers_disconnect_by_data(webView_, this);
    webkit_web_view_stop_loading(webView_);
}

void WebView::loadChanged(WebKitWebView*, int event, WebView* self) {
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    if (const auto delegate = self->navigationDelegate_.lock()) {
        delegate->webViewDidFinishNavigation(*self);
    }
}

void WebView::loadFileURL(const URL& url, const URL& readAccessURL) {
    // The rules are compiled before the page loads, so that nothing is ever read without them.
    char* storePath = g_build_filename(g_get_user_cache_dir(), std::string(mainBundleIdentifier()).c_str(),
                                       "ContentRules", nullptr);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(storePath);
    g_free(storePath);
    const std::string rules = readAccessRules(readAccessURL);
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    webkit_user_content_filter_store_save(
        store, "read-access", source, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<PendingLoad> pending(static_cast<PendingLoad*>(data));
            GError* error = nullptr;
            WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &error);
            const auto view = pending->view.lock();
            // A compile failure is logged and the page is never loaded, so nothing is shown
            // without the rules.
            if (filter == nullptr) {
                webViewLogger().error("loadFileURL: the read access rules do not compile: %s",
                                      error->message);
                g_error_free(error);
                return;
            }
            // Existing filters are removed first, so only these rules apply when the load starts;
            // a view destroyed meanwhile gets nothing.
            if (view) {
                webkit_user_content_manager_remove_all_filters(
                    webkit_web_view_get_user_content_manager((*view)->webView_));
                webkit_user_content_manager_add_filter(
                    webkit_web_view_get_user_content_manager((*view)->webView_), filter);
                (*view)->loadAllowing(pending->url);
            }
            webkit_user_content_filter_unref(filter);
        },
        new PendingLoad{self_, url});
    g_bytes_unref(source);
    g_object_unref(store);
}

void WebView::loadAllowing(const URL& url) {
    webkit_web_view_load_uri(webView_, url.absoluteString().c_str());
}

void WebView::evaluateJavaScript(const std::string& script, EvaluationCompletion completion) {
    // Without a completion, no callback or box is made; a length of -1 means the script is
    // NUL-terminated.
    if (!completion) {
        webkit_web_view_evaluate_javascript(webView_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        return;
    }
    webkit_web_view_evaluate_javascript(
        webView_, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<PendingEvaluation> pending(static_cast<PendingEvaluation*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
            // The completion gets the error message on failure, or the value as Json, before the
            // value is released.
            if (value == nullptr) {
                pending->completion(Result<Json>::failure(error->message));
                g_error_free(error);
                return;
            }
            pending->completion(Result<Json>::success(jsonOf(value)));
            g_object_unref(value);
        },
        new PendingEvaluation{std::move(completion)});
}

void WebView::reload() {
    webkit_web_view_reload(webView_);
}

}  // namespace quillorchard::ui
