/*
 * Claims one well-known name on the session bus and uses it to pass a later launch's arguments and
 * folder to the process that holds it. setup() exports the callback object first and asks for the
 * name second, so a launch that finds the name taken can expect an object behind it. Its call
 * arrives in on_method_call, which copies the strings, answers, and then runs the stored callback.
 * release() and retake() give the name up and ask for it again on the same connection, guided by
 * the flags in Native.
 */
#include "platform/services/single_instance.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "platform/glib_ptr.hpp"
#include "platform/guarded.hpp"

namespace velmora {

namespace {

constexpr guint32 kDoNotQueue = 4;    // DBUS_NAME_FLAG_DO_NOT_QUEUE
// With queueing turned off, only these two codes mean that the name is ours; a name held by
// another process is answered with a different one.
constexpr guint32 kPrimaryOwner = 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
constexpr guint32 kAlreadyOwner = 4;  // DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER

constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='argv' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

// Asks the bus for `name` without queueing: the bus's reply code, or an error.
Result<guint32> request_name(GDBusConnection* bus, const std::string& name) {
  GError* raw = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
  glib::unique_error request_error(raw);
  if (!reply) return error(request_error && request_error->message ? request_error->message : "RequestName failed");
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code;
}

// Unlike the arguments, a folder that is not valid UTF-8 is not repaired but sent as an empty
// string: with replaced bytes the path would name a different folder.
std::string current_dir_utf8() {
  glib::unique_gchar cwd(g_get_current_dir());
  if (!cwd || !g_utf8_validate(cwd.get(), -1, nullptr)) return {};
  return cwd.get();
}

}  // namespace

// A dot would split the identifier into further parts of the bus name, and neither character may
// stand in an object path element. "net.velmora-papp" becomes "net_velmora_papp"; other characters
// pass unchanged.
std::string dbus_safe_identifier(std::string_view identifier) {
  std::string out(identifier);
  for (char& c : out)
    if (c == '.' || c == '-') c = '_';
  return out;
}

SingleInstanceNames single_instance_names(std::string_view identifier) {
  std::string id = dbus_safe_identifier(identifier);
  return {"org." + id + ".SingleInstance", "/org/" + id + "/SingleInstance"};
}

std::string to_valid_utf8(std::string_view text) {
  glib::unique_gchar valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

struct SingleInstanceService::Native {
  glib::object_ptr<GDBusConnection> connection;
  guint registration = 0;
  std::string bus_name;
  bool owner = false;
  bool released = false;
  GDBusNodeInfo* node = nullptr;
  ~Native() {
    // Unregistering needs the connection, so it happens before the members go. It also makes GLib
    // free the CallbackTarget through the function given at registration. A registration of 0
    // means that nothing is exported.
    if (connection && registration) g_dbus_connection_unregister_object(connection.get(), registration);
    if (node) g_dbus_node_info_unref(node);
  }
};

SingleInstanceService::SingleInstanceService(Callback callback)
    : callback_(std::move(callback)), native_(std::make_unique<Native>()) {}

// Defined here because Native is incomplete in the header. native_ is declared after callback_ and
// so is destroyed first: the object leaves the bus while the callback it points to still exists.
SingleInstanceService::~SingleInstanceService() = default;

namespace {

struct CallbackTarget {
  SingleInstanceService::Callback* callback;
  App* app;
};

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* target = static_cast<CallbackTarget*>(data);
  if (g_strcmp0(method, "ExecuteCallback") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ass)"))) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                               "expected (as argv, s cwd)");
    return;
  }
  // cwd and each arg point into parameters, which belong to the invocation. Answering gives the
  // invocation away, so what the callback needs is copied into argv and folder before that.
  GVariantIter* iter = nullptr;
  const gchar* cwd = nullptr;
  g_variant_get(parameters, "(as&s)", &iter, &cwd);
  std::vector<std::string> argv;
  const gchar* arg = nullptr;
  while (g_variant_iter_loop(iter, "&s", &arg)) argv.emplace_back(arg);
  g_variant_iter_free(iter);
  std::string folder = cwd ? cwd : "";
  // Answer first: the second launch is waiting to exit.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  guarded("single-instance: hand-over", [&] { (*target->callback)(*target->app, std::move(argv), std::move(folder)); });
}

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {nullptr}};

}  // namespace

Status SingleInstanceService::setup(App& app) { return setup(app, app.context().config.identifier); }

Status SingleInstanceService::setup(App& app, std::string_view identifier) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  glib::unique_error bus_error(raw);
  // Without a session bus the client runs without the guarantee.
  if (!bus) return ok();
  native_->connection = glib::object_ptr<GDBusConnection>::adopt(bus);

  auto names = single_instance_names(identifier);
  native_->bus_name = names.bus_name;
  native_->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  auto* target = new CallbackTarget{&callback_, &app};
  native_->registration = g_dbus_connection_register_object(
      bus, names.object_path.c_str(), native_->node->interfaces[0], &kVTable, target,
      [](gpointer p) { delete static_cast<CallbackTarget*>(p); }, nullptr);
  // A failed registration or name request is treated like a missing bus: setup() reports success,
  // owner stays false, and release() and retake() then do nothing.
  if (native_->registration == 0) return ok();

  auto code = request_name(bus, names.bus_name);
  if (!code) return ok();
  if (code.value() == kPrimaryOwner || code.value() == kAlreadyOwner) {
    native_->owner = true;
    return ok();
  }

  // Someone else is the first instance: hand our arguments over and leave.
  g_dbus_connection_unregister_object(bus, native_->registration);
  native_->registration = 0;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  for (const std::string& a : app.argv()) g_variant_builder_add(&args, "s", to_valid_utf8(a).c_str());
  raw = nullptr;
  GVariant* result = g_dbus_connection_call_sync(bus, names.bus_name.c_str(), names.object_path.c_str(),
                                                 SingleInstanceNames::kInterface, SingleInstanceNames::kMethod,
                                                 g_variant_new("(ass)", &args, current_dir_utf8().c_str()), nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
  glib::unique_error call_error(raw);
  if (result) g_variant_unref(result);
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  // _Exit runs no destructors or exit handlers and flushes no stdio buffers, so pending output is
  // written by hand first.
  std::fflush(stdout);
  std::_Exit(0);
}

// Only an owner has something to give up. The object stays registered and the connection open, so
// retake() needs no more than a new name request.
void SingleInstanceService::release() {
  if (!native_->connection || !native_->owner) return;
  GVariant* reply = g_dbus_connection_call_sync(native_->connection.get(), "org.freedesktop.DBus",
                                                "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", native_->bus_name.c_str()), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  native_->owner = false;
  native_->released = true;
}

// Without an earlier release() this succeeds and asks nothing. On failure released stays set, so a
// later call can try again.
Status SingleInstanceService::retake() {
  if (!native_->released) return ok();
  auto code = request_name(native_->connection.get(), native_->bus_name);
  if (!code) return error("could not take the name " + native_->bus_name + " back: " + code.error());
  if (code.value() != kPrimaryOwner && code.value() != kAlreadyOwner)
    return error("could not take the name " + native_->bus_name + " back: another process owns it");
  native_->owner = true;
  native_->released = false;
  return ok();
}

}  // namespace velmora
