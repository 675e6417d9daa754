#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.hpp"
#include "platform/values/Json.hpp"
#include "platform/values/Result.hpp"
#include "platform/values/URL.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace quillorchard::ui {

class WebView;
class UserContentController;

// Told about the web view's navigations. Called on the main thread.
class NavigationDelegate {
  public:
    virtual ~NavigationDelegate() = default;
    virtual void webViewDidFinishNavigation(WebView& webView) = 0;
};

// What a page posted with window.webkit.messageHandlers.<name>.postMessage(body).
struct ScriptMessage {
    std::string name;
    // Text, number, boolean, null, list or dictionary, as the page posted it; null for undefined.
    Json body;
};

class ScriptMessageHandler {
  public:
    virtual ~ScriptMessageHandler() = default;
    virtual void userContentControllerDidReceiveScriptMessage(UserContentController& controller,
                                                              const ScriptMessage& message) = 0;
};

// The channels through which the page's scripts post to native handlers.
class UserContentController {
  public:
    explicit UserContentController(WebKitWebView* webView) : webView_(webView) {}
    ~UserContentController();
    UserContentController(const UserContentController&) = delete;
    UserContentController& operator=(const UserContentController&) = delete;

    // Registers the channel; the handler is held weakly. A name that is taken is not registered again.
    void addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler, const std::string& name);

  private:
    struct Channel {
        UserContentController* controller;
        std::string name;
        std::weak_ptr<ScriptMessageHandler> handler;
    };
    static void received(void* manager, void* value, void* channel);

    WebKitWebView* webView_;
    std::vector<std::unique_ptr<Channel>> channels_;
};

// Whether the page may scroll.
class ScrollView {
  public:
    explicit ScrollView(WebKitWebView* webView) : webView_(webView) {}
    void setScrollEnabled(bool enabled);

  private:
    WebKitWebView* webView_;
};

// A web view on WebKitGTK with an ephemeral session: nothing the page stores outlives the view.
class WebView final : public View {
  public:
    using EvaluationCompletion = std::function<void(Result<Json> value)>;

    WebView();
    ~WebView() override;

    // The delegate is held weakly.
    void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) {
        navigationDelegate_ = std::move(delegate);
    }
    UserContentController& userContentController() { return userContentController_; }
    ScrollView& scrollView() { return scrollView_; }

    // Loads the file URL, letting the page and everything it loads read only URLs under the folder.
    void loadFileURL(const URL& url, const URL& readAccessURL);
    // Runs the script in the page; the completion, if any, gets its value as JSON or the error.
    void evaluateJavaScript(const std::string& script, EvaluationCompletion completion = {});
    void reload();

  private:
    static void loadChanged(WebKitWebView* webView, int event, WebView* self);
    void loadAllowing(const URL& url);

    WebKitWebView* webView_;
    std::weak_ptr<NavigationDelegate> navigationDelegate_;
    UserContentController userContentController_;
    ScrollView scrollView_;
    // Asynchronous work started by this view checks that the view is still there.
    std::shared_ptr<WebView*> self_ = std::make_shared<WebView*>(this);
};

}  // namespace quillorchard::ui
