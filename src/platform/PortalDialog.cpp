// File dialogs through the desktop's file-chooser portal
// (org.freedesktop.portal.FileChooser) on the session bus. The request runs on
// the dialog's worker thread over a private connection; the answer comes as
// the Response signal of the request object.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DialogBackends.h"

// Asks the desktop portal for one file and turns its answer into a plain path. runPortalDialog
// finds the bus address, connects, subscribes to the answer, builds the call with OptionWriter and
// appendFilter, then polls until a Response arrives, the bus drops or the caller cancels. The
// subscription has to precede the call, since the answer is a separate signal that could otherwise
// be missed. Connection and Message release their libdbus objects on every return path. Without
// QUELTA_HAVE_DBUS the dialog just reports Unavailable.
bool pathFromFileUri(const std::string& uri, std::string& path) {
  constexpr const char* kScheme = "file://";
  if (uri.compare(0, 7, kScheme) != 0) return false;
  std::size_t at = 7;
  const std::size_t slash = uri.find('/', at);
  if (slash == std::string::npos) return false;
  const std::string host = uri.substr(at, slash - at);
  if (!host.empty() && host != "localhost") return false;
  path.clear();
  for (at = slash; at < uri.size(); ++at) {
    const char c = uri[at];
    if (c != '%') {
      path += c;
      continue;
    }
    // Both digits must lie inside the string: "%4" at the end is refused, "%41" becomes 'A'.
    if (at + 2 >= uri.size()) return false;
    char hex[3] = {uri[at + 1], uri[at + 2], 0};
    char* end = nullptr;
    const long byte = std::strtol(hex, &end, 16);
    // A zero byte is refused because it would cut the path short wherever it is used as a C
    // string.
    if (end != hex + 2 || byte == 0) return false;
    path += static_cast<char>(byte);
    at += 2;
  }
  return !path.empty();
}

// Escapes byte by byte, so a space becomes %20 and a two-byte UTF-8 character such as C3 A9
// becomes %C3%A9. Slashes stay as they are, to keep the folder structure readable in the URI.
std::string fileUriFromPath(const std::string& path) {
  std::string uri = "file://";
  // The bytes must be unsigned: a negative char is undefined for isalnum and would print as more
  // than two hex digits.
  for (const unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

namespace {

// The environment's address wins. Otherwise a runtime folder of /run/user/1000 gives
// "unix:path=/run/user/1000/bus", but only if a socket exists there. Empty means no bus was found.
std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  // Desktops started by systemd put the bus at a fixed place instead.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

}  // namespace

// Looks only for a bus address and does not connect, so runPortalDialog can still answer
// Unavailable after this returned true.
bool portalMayRun() {
#ifdef QUELTA_HAVE_DBUS
  return !sessionBusAddress().empty();
#else
  return false;
#endif
}

#ifndef QUELTA_HAVE_DBUS

DialogOutcome runPortalDialog(const FileDialogRequest&, const std::atomic<bool>&, FileDialogResult&) {
  return DialogOutcome::Unavailable;
}

#else

#include <dbus/dbus.h>

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// Limits the wait for the portal to accept the request, not the time the user takes. Cancellation
// is not looked at during this wait.
constexpr int kCallTimeoutMs = 10000;

// Owns a private, registered bus connection. Any failure in the constructor leaves get() returning
// null, which is the one thing callers have to test.
class Connection {
 public:
  explicit Connection(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    connection = dbus_connection_open_private(address.c_str(), &error);
    if (connection) {
      // With this flag on, libdbus would end the whole process when the bus goes away.
      dbus_connection_set_exit_on_disconnect(connection, FALSE);
      // Registering gives the connection its unique name, which predictedRequestPath needs.
      if (!dbus_bus_register(connection, &error)) close();
    }
    dbus_error_free(&error);
  }
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  DBusConnection* get() const { return connection; }

 private:
  // libdbus requires a private connection to be closed before its last reference is dropped.
  // Clearing the pointer lets the destructor run after a failed registration has already closed
  // it.
  void close() {
    if (!connection) return;
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    connection = nullptr;
  }
  DBusConnection* connection = nullptr;
};

// Takes over one reference to a message and drops it at the end of the scope. Null is allowed, so
// results of libdbus calls can be wrapped first and tested afterwards.
struct Message {
  explicit Message(DBusMessage* message) : message(message) {}
  ~Message() {
    if (message) dbus_message_unref(message);
  }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  DBusMessage* message;
};

void appendString(DBusMessageIter* iter, const std::string& text) {
  const char* value = text.c_str();
  dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &value);
}

// One filter: (label, [(0, pattern)]), 0 meaning a glob pattern.
void appendFilter(DBusMessageIter* iter, const std::string& label, const std::string& pattern) {
  // Containers close in the reverse order of opening, and a parent iterator must not be used while
  // its child is open. Structs take no signature, but an array needs that of its elements, as it
  // may be empty.
  DBusMessageIter filter, patterns, entry;
  dbus_message_iter_open_container(iter, DBUS_TYPE_STRUCT, nullptr, &filter);
  appendString(&filter, label);
  dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &patterns);
  dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &entry);
  const dbus_uint32_t glob = 0;
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_UINT32, &glob);
  appendString(&entry, pattern);
  dbus_message_iter_close_container(&patterns, &entry);
  dbus_message_iter_close_container(&filter, &patterns);
  dbus_message_iter_close_container(iter, &filter);
}

// Writes the a{sv} options argument, opened by the constructor and closed by the destructor, so
// the writer must be gone before the message is sent. One entry can be open at a time, because all
// of them share the same iterators.
class OptionWriter {
 public:
  explicit OptionWriter(DBusMessageIter* parent) : parent(parent) {
    dbus_message_iter_open_container(parent, DBUS_TYPE_ARRAY, "{sv}", &dict);
  }
  ~OptionWriter() { dbus_message_iter_close_container(parent, &dict); }

  // Opens the variant of an entry; close() ends it.
  DBusMessageIter* open(const char* key, const char* signature) {
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    return &variant;
  }
  void close() {
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
  }
  void string(const char* key, const std::string& value) {
    appendString(open(key, "s"), value);
    close();
  }
  void boolean(const char* key, bool value) {
    // libdbus reads a boolean as a 32-bit dbus_bool_t, so the address of a one-byte C++ bool would
    // not do.
    const dbus_bool_t flag = value ? TRUE : FALSE;
    dbus_message_iter_append_basic(open(key, "b"), DBUS_TYPE_BOOLEAN, &flag);
    close();
  }
  // A path as the portal takes it: its bytes and a terminating zero.
  void bytes(const char* key, const std::string& value) {
    DBusMessageIter* variantIter = open(key, "ay");
    DBusMessageIter array;
    dbus_message_iter_open_container(variantIter, DBUS_TYPE_ARRAY, "y", &array);
    const char* data = value.c_str();
    // The extra one counts the terminating zero: "/tmp/" goes out as six bytes.
    dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &data, static_cast<int>(value.size() + 1));
    dbus_message_iter_close_container(variantIter, &array);
    close();
  }

 private:
  DBusMessageIter* parent;
  DBusMessageIter dict, entry, variant;
};

// The process id and a counter keep tokens distinct, as in quelta4242_0 and then quelta4242_1.
// Letters, digits and underscores are all an object path element may contain.
std::string requestToken() {
  static std::atomic<unsigned> counter{0};
  char token[64];
  std::snprintf(token, sizeof token, "quelta%ld_%u", static_cast<long>(::getpid()), counter.fetch_add(1));
  return token;
}

// The request's object path as the portal will make it from our bus name.
std::string predictedRequestPath(DBusConnection* connection, const std::string& token) {
  const char* unique = dbus_bus_get_unique_name(connection);
  // The name ":1.42" becomes "1_42", so the path ends in /request/1_42/quelta4242_0.
  std::string sender = unique && *unique == ':' ? unique + 1 : (unique ? unique : "");
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

void watchResponses(DBusConnection* connection, const std::string& path) {
  const std::string rule = "type='signal',interface='" + std::string(kRequest) + "',member='Response',path='" + path + "'";
  // Without an error pointer libdbus does not wait for the bus to confirm the rule. Messages on
  // one connection keep their order, so the rule still takes effect before a call sent later.
  dbus_bus_add_match(connection, rule.c_str(), nullptr);
}

// Response (u code, a{sv} results): code 0 with "uris" is a chosen file.
FileDialogResult parseResponse(DBusMessage* signal) {
  // Each early return below hands back this default result, which stands for no file chosen.
  FileDialogResult result;
  DBusMessageIter iter;
  if (!dbus_message_iter_init(signal, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_UINT32) return result;
  dbus_uint32_t code = 1;
  dbus_message_iter_get_basic(&iter, &code);
  if (code != 0 || !dbus_message_iter_next(&iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY)
    return result;
  DBusMessageIter dict;
  for (dbus_message_iter_recurse(&iter, &dict); dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&dict)) {
    DBusMessageIter entry, variant, uris;
    dbus_message_iter_recurse(&dict, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    if (std::strcmp(key, "uris") != 0 || !dbus_message_iter_next(&entry) ||
        dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
      continue;
    dbus_message_iter_recurse(&entry, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) continue;
    dbus_message_iter_recurse(&variant, &uris);
    // An empty array has no element type and ends here as well. Only the first URI is read.
    if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING) continue;
    const char* uri = nullptr;
    dbus_message_iter_get_basic(&uris, &uri);
    std::string path;
    // A URI that does not convert, such as one naming another host, leaves the default result even
    // though the code was 0.
    if (pathFromFileUri(uri, path)) result = {true, path};
    return result;
  }
  return result;
}

}  // namespace

// Unavailable means that no dialog could be requested. Once the portal has accepted the call the
// outcome is Answered, also after a cancel or a lost bus, and then result keeps its default value.
DialogOutcome runPortalDialog(const FileDialogRequest& request, const std::atomic<bool>& cancelled,
                              FileDialogResult& result) {
  result = {};
  const std::string address = sessionBusAddress();
  if (address.empty()) return DialogOutcome::Unavailable;
  dbus_threads_init_default();
  Connection bus(address);
  DBusConnection* connection = bus.get();
  if (!connection) return DialogOutcome::Unavailable;

  const bool save = request.mode == FileDialogRequest::Mode::Save;
  const std::string token = requestToken();
  std::string handle = predictedRequestPath(connection, token);
  watchResponses(connection, handle);

  Message call(dbus_message_new_method_call(kPortalService, kPortalPath, kFileChooser, save ? "SaveFile" : "OpenFile"));
  if (!call.message) return DialogOutcome::Unavailable;
  DBusMessageIter args;
  dbus_message_iter_init_append(call.message, &args);
  char parent[40] = "";
  // Window 0x3a00007 is passed as "x11:3a00007"; without an owner the string stays empty.
  if (request.ownerWindow) std::snprintf(parent, sizeof parent, "x11:%lx", static_cast<unsigned long>(request.ownerWindow));
  appendString(&args, parent);
  appendString(&args, request.title);

  // A pre-filled name may be a whole path; its folder then wins.
  std::string folder = request.initialDirectory, name = request.fileName;
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) {
    // The slash stays with the folder, so "/take.wav" gives "/" and "take.wav" instead of an empty
    // folder.
    folder = name.substr(0, slash + 1);
    name = name.substr(slash + 1);
  }
  {
    // The enclosing block exists for this object: its end closes the options array before the call
    // is sent.
    OptionWriter options(&args);
    options.string("handle_token", token);
    options.boolean("modal", true);
    DBusMessageIter* filters = options.open("filters", "a(sa(us))");
    DBusMessageIter list;
    dbus_message_iter_open_container(filters, DBUS_TYPE_ARRAY, "(sa(us))", &list);
    appendFilter(&list, "All Files", "*");
    appendFilter(&list, request.filterLabel, request.filterPattern);
    dbus_message_iter_close_container(filters, &list);
    options.close();
    // Repeats the label and pattern from the list above, which preselects that filter although
    // "All Files" comes first.
    appendFilter(options.open("current_filter", "(sa(us))"), request.filterLabel, request.filterPattern);
    options.close();
    if (save && !name.empty()) options.string("current_name", name);
    if (!folder.empty()) options.bytes("current_folder", folder);
  }

  DBusError error;
  dbus_error_init(&error);
  // A Response that arrives during this wait stays in the connection's queue, where the loop below
  // finds it. An error reply or a timeout gives null.
  Message reply(dbus_connection_send_with_reply_and_block(connection, call.message, kCallTimeoutMs, &error));
  dbus_error_free(&error);
  if (!reply.message) return DialogOutcome::Unavailable;
  const char* returned = nullptr;
  DBusMessageIter replyArgs;
  if (dbus_message_iter_init(reply.message, &replyArgs) &&
      dbus_message_iter_get_arg_type(&replyArgs) == DBUS_TYPE_OBJECT_PATH) {
    dbus_message_iter_get_basic(&replyArgs, &returned);
    // Old portals do not honour the token.
    if (returned && handle != returned) watchResponses(connection, handle = returned);
  }

  while (!cancelled.load()) {
    // The 100 ms limit is also how long a cancel can go unnoticed while the bus is quiet.
    if (!dbus_connection_read_write(connection, 100)) return DialogOutcome::Answered;  // the bus went away
    // One read can bring in several messages, so the queue is emptied before waiting again.
    // Unrelated ones are dropped when their wrapper ends.
    while (DBusMessage* incoming = dbus_connection_pop_message(connection)) {
      Message message(incoming);
      const char* path = dbus_message_get_path(incoming);
      if (dbus_message_is_signal(incoming, kRequest, "Response") && path && handle == path) {
        result = parseResponse(incoming);
        return DialogOutcome::Answered;
      }
    }
  }
  // Reached only by cancelling; asks the portal to take down the dialog that is still open.
  Message close(dbus_message_new_method_call(kPortalService, handle.c_str(), kRequest, "Close"));
  if (close.message) {
    dbus_message_set_no_reply(close.message, TRUE);
    dbus_connection_send(connection, close.message, nullptr);
    // The connection closes as soon as this function returns, so the message has to be written out
    // first.
    dbus_connection_flush(connection);
  }
  return DialogOutcome::Answered;
}

#endif
