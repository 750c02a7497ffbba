// The webview's signals: every navigation goes through the window's
// navigation handler, and a page's request for a window goes through its
// opener's new-window handler once WebKit knows the requested geometry
// (ready-to-show); until then the popup may load nothing but about:blank.
#include "framework/gtk/gtk_backend.hpp"

#include <string_view>

namespace vemtra::framework::detail {
namespace {

constexpr const char* kLinkKey = "vemtra-view-link";
constexpr std::string_view kBlank = "about:blank";

const char* request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri == nullptr ? "" : uri;
}

bool allows(ViewLink& link, std::string_view uri) {
  if (link.pending) return uri == kBlank;
  GtkWindowEntry* entry = link.backend->find(link.window_id);
  if (entry == nullptr || !entry->navigation) return true;
  const NavigationHandler handler = entry->navigation;  // the handler may close the window
  return handler(uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (allows(*static_cast<ViewLink*>(data), request_uri(action))) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

WindowFeatures requested_features(WebKitWebView* popup) {
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(popup), &geometry);
  WindowFeatures features;
  // WebKit leaves what the page did not ask for at zero.
  if (geometry.x != 0 || geometry.y != 0) features.position = LogicalPosition{double(geometry.x), double(geometry.y)};
  if (geometry.width > 0 && geometry.height > 0) {
    features.size = LogicalSize{double(geometry.width), double(geometry.height)};
  }
  return features;
}

void refuse_popup(ViewLink& link, WebKitWebView* popup) {
  link.pending = false;
  const std::shared_ptr<GtkOpener> opener = std::move(link.opener);
  if (opener) opener->open = false;
  gtk_widget_destroy(GTK_WIDGET(popup));
  // `opener` goes last: it may hold the final reference to the popup, and
  // with it to `link`.
}

void on_popup_ready(WebKitWebView* popup, gpointer data) {
  auto& link = *static_cast<ViewLink*>(data);
  if (!link.pending || !link.opener) return;
  GtkWindowEntry* opener_entry = link.backend->find(link.opener_window_id);
  if (opener_entry == nullptr || !opener_entry->new_window) {
    refuse_popup(link, popup);
    return;
  }
  const NewWindowHandler handler = opener_entry->new_window;
  std::shared_ptr<GtkOpener> opener = link.opener;
  const NewWindowResponse response = handler(NewWindowRequest{link.requested_url, requested_features(popup),
                                                              WebviewOpener(opener)});
  // Building a window with this opener adopted the view; anything else
  // (a refusal, or a window of its own) leaves the popup to be closed.
  if (opener->open || link.pending) {
    refuse_popup(link, popup);
    return;
  }
  link.opener.reset();
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto& link = *static_cast<ViewLink*>(data);
  GtkWindowEntry* entry = link.backend->find(link.window_id);
  if (link.pending || entry == nullptr || !entry->new_window) return nullptr;
  auto* popup = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(view));
  g_object_ref_sink(popup);
  ViewLink popup_link;
  popup_link.backend = link.backend;
  popup_link.pending = true;
  popup_link.opener_window_id = link.window_id;
  popup_link.requested_url = request_uri(action);
  popup_link.opener = std::make_shared<GtkOpener>(popup);
  ViewLink* attached = attach_link(popup, std::move(popup_link));
  connect_view_signals(popup, attached);
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(on_popup_ready), attached);
  return GTK_WIDGET(popup);
}

void on_close(WebKitWebView* view, gpointer data) {
  auto& link = *static_cast<ViewLink*>(data);
  if (link.pending) {
    refuse_popup(link, view);
    return;
  }
  if (GtkWindowEntry* entry = link.backend->find(link.window_id)) gtk_widget_destroy(entry->window);
}

}  // namespace

ViewLink* attach_link(WebKitWebView* view, ViewLink link) {
  auto* owned = new ViewLink(std::move(link));
  g_object_set_data_full(G_OBJECT(view), kLinkKey, owned, +[](gpointer p) { delete static_cast<ViewLink*>(p); });
  return owned;
}

ViewLink* link_of(WebKitWebView* view) { return static_cast<ViewLink*>(g_object_get_data(G_OBJECT(view), kLinkKey)); }

void connect_view_signals(WebKitWebView* view, ViewLink* link) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), link);
  g_signal_connect(view, "create", G_CALLBACK(on_create), link);
  g_signal_connect(view, "close", G_CALLBACK(on_close), link);
}

}  // namespace vemtra::framework::detail
