#include "platform/asset_scheme.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <exception>
#include <string>

#include "platform/glib_ptr.hpp"

namespace velmora {

namespace {

void answer(WebKitURISchemeRequest* request, const WebAssetTable& table) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  SchemeResponse response = serve_web_asset(table, uri ? uri : "");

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

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  // Nothing may unwind into WebKit's C caller; the only realistic failure
  // here is running out of memory.
  try {
    answer(request, *static_cast<const WebAssetTable*>(data));
  } catch (const std::exception& e) {
    glib::unique_error error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what()));
    webkit_uri_scheme_request_finish_error(request, error.get());
  }
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const WebAssetTable& table) {
  const std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         const_cast<WebAssetTable*>(&table), nullptr);
  // Secure and CORS-enabled, never "no access": a no-access scheme gets the
  // origin "null", which has no web storage.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velmora
