#include "platform/asset_scheme.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/glib_ptr.hpp"
#include "platform/main_thread.hpp"

namespace velmora {

namespace {

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  std::string content_type;
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (name == "Content-Type") content_type = value;
  }

  // The body moves into the GBytes, so a large script is not copied again.
  const gsize length = response.body.size();
  auto* body = new std::string(std::move(response.body));
  auto bytes = glib::bytes_ptr::adopt(g_bytes_new_with_free_func(
      body->data(), length, [](gpointer data) { delete static_cast<std::string*>(data); }, body));
  auto stream = glib::object_ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));

  auto reply = glib::object_ptr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                        soup_status_get_phrase(static_cast<guint>(response.status)));
  webkit_uri_scheme_response_set_content_type(reply.get(), content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void fail(WebKitURISchemeRequest* request, const char* what) {
  glib::unique_error error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, what));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// One request on its way: the URL is copied out on the main thread, the body
// is found and decompressed on a worker, and the answer is handed to WebKit
// back on the main thread through post(). The page's first request thus never
// waits for decompression behind the window's own start-up work, and a large
// script never holds the main thread while it is decompressed.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* table = static_cast<const WebAssetTable*>(data);
  const gchar* raw_uri = webkit_uri_scheme_request_get_uri(request);
  std::string uri = raw_uri ? raw_uri : "";
  // The request stays alive until its answer is handed over.
  auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  auto hand_over = [held](std::optional<SchemeResponse> response, std::string failure) {
    post([held, response = std::move(response), failure = std::move(failure)]() mutable {
      // Nothing may unwind into WebKit's C caller.
      try {
        if (response) finish(held, std::move(*response));
        else fail(held, failure.c_str());
      } catch (const std::exception& e) {
        fail(held, e.what());
      }
      g_object_unref(held);
    });
  };
  try {
    std::thread([table, uri, hand_over]() {
      // The only realistic failure here is running out of memory.
      try {
        hand_over(serve_web_asset(*table, uri), {});
      } catch (const std::exception& e) {
        hand_over(std::nullopt, e.what());
      }
    }).detach();
  } catch (const std::exception& e) {
    // No thread to spare: answer on this one.
    try {
      finish(held, serve_web_asset(*table, uri));
    } catch (const std::exception& inner) {
      fail(held, inner.what());
    }
    g_object_unref(held);
  }
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const WebAssetTable& table) {
  const std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, const_cast<WebAssetTable*>(&table),
                                         nullptr);
  // Secure and CORS-enabled, never "no access": a no-access scheme gets the
  // origin "null", which has no web storage.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velmora
