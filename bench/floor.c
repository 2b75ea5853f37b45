// The engine's floor for the bridge benchmark: the least a GTK 3 + WebKitGTK
// program must do to answer the page's "ipc" messages the way the client's
// host does, with nothing of the client around it (no permission table, no
// dispatcher, no JSON library).
//
//   floor [--automation] <page URL> [<folder for the files> [<script file>]]
//
// Opens a 1024x650 window with one web view and loads the page. Once it has
// loaded, the script file's text (if any) runs in the page. The files go to
// the folder (the working folder without one). With --automation, WebDriver
// drives the view exactly as the end-to-end harness drives the client, so
// that a loop run through WebDriver costs both the same. With
// FLOOR_BRIDGE_WORLD, FLOOR_POSTER and FLOOR_CARRIER set, the message handler
// lives in that script world and the two script files are injected as the
// client injects its bridge (the poster in the page's world, the carrier in
// the handler's), which shows what that design costs apart from the host.
// Messages {cmd, args}:
//   write_json {filename, data}   writes the file, answers null
//   read_json {filename}          answers the file's text as a string
//   plugin:app|version            answers "0.5.3"
//   bench_done {result}           prints `result` on standard output and quits
//   anything else                 rejected with "Command <cmd> not found"
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <errno.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

static const char* folder = ".";
static char* script;

static char* string_arg(JSCValue* message, const char* key) {
  JSCValue* args = jsc_value_object_get_property(message, "args");
  char* text = NULL;
  if (jsc_value_is_object(args)) {
    JSCValue* value = jsc_value_object_get_property(args, key);
    if (jsc_value_is_string(value)) text = jsc_value_to_string(value);
    g_object_unref(value);
  }
  g_object_unref(args);
  return text;
}

static gboolean on_message(WebKitUserContentManager* ucm, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  (void)ucm;
  (void)data;
  JSCContext* context = jsc_value_get_context(message);
  JSCValue* cmd_value = jsc_value_object_get_property(message, "cmd");
  char* cmd = jsc_value_to_string(cmd_value);
  g_object_unref(cmd_value);
  JSCValue* answer = NULL;
  char* failure = NULL;

  if (strcmp(cmd, "write_json") == 0 || strcmp(cmd, "read_json") == 0) {
    char* name = string_arg(message, "filename");
    char* path = g_build_filename(folder, name ? name : "", NULL);
    if (cmd[0] == 'w') {
      char* text = string_arg(message, "data");
      FILE* file = fopen(path, "wb");
      if (file && text) fwrite(text, 1, strlen(text), file);
      if (file) fclose(file);
      if (file) answer = jsc_value_new_null(context);
      else failure = g_strdup(g_strerror(errno));
      g_free(text);
    } else {
      char* text = NULL;
      GError* error = NULL;
      if (g_file_get_contents(path, &text, NULL, &error)) {
        answer = jsc_value_new_string(context, text);
      } else {
        failure = g_strdup(error->message);
        g_error_free(error);
      }
      g_free(text);
    }
    g_free(path);
    g_free(name);
  } else if (strcmp(cmd, "plugin:app|version") == 0) {
    answer = jsc_value_new_string(context, "0.5.3");
  } else if (strcmp(cmd, "bench_done") == 0) {
    char* result = string_arg(message, "result");
    printf("%s\n", result ? result : "null");
    fflush(stdout);
    g_free(result);
    gtk_main_quit();
    answer = jsc_value_new_null(context);
  } else {
    failure = g_strdup_printf("Command %s not found", cmd);
  }

  if (answer) {
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  } else {
    webkit_script_message_reply_return_error_message(reply, failure);
  }
  g_free(failure);
  g_free(cmd);
  return TRUE;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED || script == NULL) return;
  webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, NULL, NULL);
  g_free(script);
  script = NULL;
}

static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer view) {
  (void)session;
  return WEBKIT_WEB_VIEW(view);
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer view) {
  (void)context;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "floor");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gboolean automation = argc > 1 && strcmp(argv[1], "--automation") == 0;
  if (automation) {
    argv[1] = argv[0];
    argv++;
    argc--;
  }
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: %s [--automation] <page URL> [<folder> [<script file>]]\n", argv[0]);
    return 2;
  }
  if (argc > 2) folder = argv[2];
  GError* error = NULL;
  if (argc > 3 && !g_file_get_contents(argv[3], &script, NULL, &error)) {
    fprintf(stderr, "%s\n", error->message);
    return 1;
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const char* world = getenv("FLOOR_BRIDGE_WORLD");
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ipc", world);
  if (world) {
    const char* files[] = {getenv("FLOOR_POSTER"), getenv("FLOOR_CARRIER")};
    for (int i = 0; i < 2; i++) {
      char* source = NULL;
      if (files[i] == NULL || !g_file_get_contents(files[i], &source, NULL, &error)) {
        fprintf(stderr, "FLOOR_POSTER and FLOOR_CARRIER must name readable files\n");
        return 1;
      }
      WebKitUserScript* script =
          i == 0 ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL)
                 : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, NULL, NULL);
      webkit_user_content_manager_add_script(ucm, script);
      webkit_user_script_unref(script);
      g_free(source);
    }
  }
  g_signal_connect(ucm, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), NULL);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, "is-controlled-by-automation", automation, NULL));
  if (automation) {
    WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view));
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 650);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
