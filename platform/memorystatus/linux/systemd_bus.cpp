/*
 * Talks to systemd's manager over one shared sd-bus connection. A call clears the thread's error
 * name, gets the connection from bus(), builds or sends its message, and passes the result through
 * finish(), which turns sd-bus's negative errno into -1 with errno and keeps the error's name.
 * Settings and other properties are read from the unit's own object, whose path and interface are
 * derived from the unit's name, while changes go through the manager's methods. The connection has
 * no lock here, so callers must serialize their calls.
 */
#include "systemd_bus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>

namespace memorystatus_linux {

namespace {

constexpr const char *kSystemd = "org.freedesktop.systemd1";
constexpr const char *kManagerPath = "/org/freedesktop/systemd1";
constexpr const char *kManager = "org.freedesktop.systemd1.Manager";
constexpr const char *kUnitPathPrefix = "/org/freedesktop/systemd1/unit";

// Kept per thread, so a thread can read the name after it has given up the callers' lock without
// seeing another thread's failure.
thread_local std::string lastErrorName;

sd_bus *connection = nullptr;

// Opens the system bus on first use, and again after the last connection broke (the bus
// restarted, say).
int bus(sd_bus *&out) {
  // The unref returns null, so a broken connection falls through to the open below.
  if (connection != nullptr && sd_bus_is_open(connection) <= 0) connection = sd_bus_flush_close_unref(connection);
  if (connection == nullptr) {
    const int result = sd_bus_open_system(&connection);
    if (result < 0) {
      // Reset to null so that the next call tries to open the bus again.
      connection = nullptr;
      errno = -result;
      return -1;
    }
  }
  out = connection;
  return 0;
}

// Every call ends here: the error's name is kept, the sd-bus error freed, errno set.
int finish(int result, sd_bus_error &error) {
  // The name belongs to the error, so it is copied before the error is freed. A success stores "",
  // which also wipes the name of an earlier failure.
  lastErrorName = sd_bus_error_is_set(&error) ? error.name : "";
  sd_bus_error_free(&error);
  if (result >= 0) return 0;
  // Set after the free, so that nothing the cleanup does can change the errno the caller sees.
  errno = -result;
  return -1;
}

// The unit's own interface, which carries its cgroup settings ("foo.service": ...Service).
std::string interfaceOf(const std::string &unit) {
  const size_t dot = unit.find_last_of('.');
  std::string type = dot == std::string::npos ? std::string() : unit.substr(dot + 1);
  // Interface names start with a capital: "service" becomes "Service", giving
  // org.freedesktop.systemd1.Service. The arithmetic holds for a lower-case ASCII letter.
  if (!type.empty()) type[0] = static_cast<char>(type[0] - 'a' + 'A');
  return std::string(kSystemd) + "." + type;
}

int unitPath(const std::string &unit, std::string &path) {
  char *encoded = nullptr;
  // Object paths allow few characters, so sd-bus escapes the others: foo.service ends the path as
  // foo_2eservice, 2e being the hex code of the dot. The result is allocated and must be freed
  // here.
  const int result = sd_bus_path_encode(kUnitPathPrefix, unit.c_str(), &encoded);
  if (result < 0) {
    errno = -result;
    return -1;
  }
  path = encoded;
  free(encoded);
  return 0;
}

// Appends four name and value pairs, the unset ones too, so a write replaces all four settings.
// The caller must have an array of (sv) open in the message. The arguments are variadic: a "t"
// needs a full uint64_t, which the fields are.
int appendSettings(sd_bus_message *message, const UnitSettings &settings) {
  return sd_bus_message_append(message, "(sv)(sv)(sv)(sv)", "MemoryMax", "t", settings.memoryMax, "MemoryHigh", "t",
                               settings.memoryHigh, "CPUWeight", "t", settings.cpuWeight, "ManagedOOMPreference", "s",
                               settings.managedOOMPreference.c_str());
}

int readString(sd_bus *connection, const std::string &path, const std::string &interface, const char *name,
               std::string &value) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  char *text = nullptr;
  const int result =
      sd_bus_get_property_string(connection, kSystemd, path.c_str(), interface.c_str(), name, &error, &text);
  // On failure text is still null, so value keeps what it had; freeing null does nothing.
  if (result >= 0) value = text;
  free(text);
  return finish(result, error);
}

// The type code must match what value points to, "u" a uint32_t and "t" a uint64_t, because sd-bus
// writes through the untyped pointer.
int readNumber(sd_bus *connection, const std::string &path, const std::string &interface, const char *name,
               char type, void *value) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int result =
      sd_bus_get_property_trivial(connection, kSystemd, path.c_str(), interface.c_str(), name, &error, type, value);
  return finish(result, error);
}

}  // namespace

const std::string &busErrorName() { return lastErrorName; }

void setBusErrorName(const std::string &name) { lastErrorName = name; }

int unitOfProcess(pid_t pid, std::string &unit) {
  sd_bus *connection;
  lastErrorName.clear();
  if (bus(connection) != 0) return -1;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message *reply = nullptr;
  int result = sd_bus_call_method(connection, kSystemd, kManagerPath, kManager, "GetUnitByPID", &error, &reply, "u",
                                  static_cast<uint32_t>(pid));
  const char *path = nullptr;
  if (result >= 0) result = sd_bus_message_read(reply, "o", &path);
  // The path points into the reply, so it is copied before the reply is released.
  const std::string unitObject = result >= 0 ? path : "";
  sd_bus_message_unref(reply);
  if (finish(result, error) != 0) return -1;
  // The manager answers with an object path, not a name; the unit's Id property gives the name.
  return readString(connection, unitObject, std::string(kSystemd) + ".Unit", "Id", unit);
}

int processesOfUnit(const std::string &unit, std::vector<pid_t> &pids) {
  sd_bus *connection;
  lastErrorName.clear();
  if (bus(connection) != 0) return -1;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message *reply = nullptr;
  int result = sd_bus_call_method(connection, kSystemd, kManagerPath, kManager, "GetUnitProcesses", &error, &reply,
                                  "s", unit.c_str());
  pids.clear();
  if (result >= 0) result = sd_bus_message_enter_container(reply, 'a', "(sus)");
  // A read returns 0 at the end of the array, which ends the loop as a success. A negative result
  // ends it as a failure, and pids then holds what was read so far.
  while (result > 0) {
    const char *cgroup = nullptr;
    uint32_t pid = 0;
    const char *command = nullptr;
    result = sd_bus_message_read(reply, "(sus)", &cgroup, &pid, &command);
    if (result > 0) pids.push_back(static_cast<pid_t>(pid));
  }
  sd_bus_message_unref(reply);
  return finish(result, error);
}

int mainProcessOf(const std::string &unit, pid_t &pid) {
  pid = 0;
  sd_bus *connection;
  std::string path;
  lastErrorName.clear();
  // ".service" has 8 characters, and the length test keeps size() - 8 from wrapping below zero.
  // For foo.service the comparison starts at 3. Other units return 0 with pid 0 and need no bus
  // call.
  if (unit.size() < 8 || unit.compare(unit.size() - 8, 8, ".service") != 0) return 0;
  if (bus(connection) != 0 || unitPath(unit, path) != 0) return -1;
  uint32_t main = 0;
  if (readNumber(connection, path, interfaceOf(unit), "MainPID", 'u', &main) != 0) return -1;
  pid = static_cast<pid_t>(main);
  return 0;
}

int readUnitSettings(const std::string &unit, UnitSettings &settings, std::string &controlGroup) {
  sd_bus *connection;
  std::string path;
  lastErrorName.clear();
  if (bus(connection) != 0 || unitPath(unit, path) != 0) return -1;
  const std::string interface = interfaceOf(unit);
  // Filled apart from the caller's settings, which therefore stay unchanged when one of the reads
  // fails.
  UnitSettings read;
  // Each property is a call of its own. The chain stops at the first failure, since a later
  // success would wipe the error name it left.
  if (readNumber(connection, path, interface, "MemoryMax", 't', &read.memoryMax) != 0 ||
      readNumber(connection, path, interface, "MemoryHigh", 't', &read.memoryHigh) != 0 ||
      readNumber(connection, path, interface, "CPUWeight", 't', &read.cpuWeight) != 0 ||
      readString(connection, path, interface, "ManagedOOMPreference", read.managedOOMPreference) != 0 ||
      readString(connection, path, interface, "ControlGroup", controlGroup) != 0) {
    return -1;
  }
  settings = read;
  return 0;
}

int writeUnitSettings(const std::string &unit, const UnitSettings &settings) {
  sd_bus *connection;
  lastErrorName.clear();
  if (bus(connection) != 0) return -1;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message *message = nullptr;
  int result = sd_bus_message_new_method_call(connection, &message, kSystemd, kManagerPath, kManager,
                                              "SetUnitProperties");
  // The 1 is the runtime flag: the change is not kept across a reboot.
  if (result >= 0) result = sd_bus_message_append(message, "sb", unit.c_str(), 1);
  if (result >= 0) result = sd_bus_message_open_container(message, 'a', "(sv)");
  if (result >= 0) result = appendSettings(message, settings);
  if (result >= 0) result = sd_bus_message_close_container(message);
  // The reply is not wanted, but the call still waits for it, so a refusal by systemd reaches
  // error.
  if (result >= 0) result = sd_bus_call(connection, message, 0, &error, nullptr);
  sd_bus_message_unref(message);
  return finish(result, error);
}

int startScope(const std::string &scope, const std::string &slice, const std::vector<pid_t> &pids,
               const std::string &partOf, const UnitSettings &settings) {
  sd_bus *connection;
  lastErrorName.clear();
  if (bus(connection) != 0) return -1;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message *message = nullptr;
  // pids must not be empty, as front() reads its first element.
  const std::string description = "Vantrell: settings of process " + std::to_string(pids.front());
  int result = sd_bus_message_new_method_call(connection, &message, kSystemd, kManagerPath, kManager,
                                              "StartTransientUnit");
  // With "fail" systemd refuses the start if it would conflict with a job already queued.
  if (result >= 0) result = sd_bus_message_append(message, "ss", scope.c_str(), "fail");
  if (result >= 0) result = sd_bus_message_open_container(message, 'a', "(sv)");
  if (result >= 0) {
    // The PIDs pair is built by hand, a struct holding a name and a variant, because its array has
    // a length known only at run time.
    result = sd_bus_message_open_container(message, 'r', "sv");
    if (result >= 0) result = sd_bus_message_append(message, "s", "PIDs");
    if (result >= 0) result = sd_bus_message_open_container(message, 'v', "au");
    // The pid_t array is handed over as it lies in memory as an array of uint32_t, so the sizes
    // must agree.
    static_assert(sizeof(pid_t) == sizeof(uint32_t));
    // The length is in bytes: three pids make 12.
    if (result >= 0) result = sd_bus_message_append_array(message, 'u', pids.data(), pids.size() * sizeof(pid_t));
    if (result >= 0) result = sd_bus_message_close_container(message);
    if (result >= 0) result = sd_bus_message_close_container(message);
  }
  if (result >= 0) {
    result = sd_bus_message_append(message, "(sv)(sv)", "Slice", "s", slice.c_str(), "Description", "s",
                                   description.c_str());
  }
  // Stopping (or restarting) the unit the process came from still stops it.
  if (result >= 0 && !partOf.empty()) result = sd_bus_message_append(message, "(sv)", "PartOf", "as", 1, partOf.c_str());
  if (result >= 0) result = appendSettings(message, settings);
  if (result >= 0) result = sd_bus_message_close_container(message);
  // The method's signature ends with a list of auxiliary units; it must be present even when
  // empty, hence the count 0.
  if (result >= 0) result = sd_bus_message_append(message, "a(sa(sv))", 0);
  if (result >= 0) result = sd_bus_call(connection, message, 0, &error, nullptr);
  sd_bus_message_unref(message);
  return finish(result, error);
}

int attachToUnit(const std::string &unit, pid_t pid) {
  sd_bus *connection;
  lastErrorName.clear();
  if (bus(connection) != 0) return -1;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // "/" stands for the unit's own cgroup rather than one below it. The 1 is the array's length,
  // followed by its single pid.
  const int result = sd_bus_call_method(connection, kSystemd, kManagerPath, kManager, "AttachProcessesToUnit", &error,
                                        nullptr, "ssau", unit.c_str(), "/", 1, static_cast<uint32_t>(pid));
  return finish(result, error);
}

int unitExists(const std::string &unit, bool &exists) {
  sd_bus *connection;
  lastErrorName.clear();
  if (bus(connection) != 0) return -1;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int result = sd_bus_call_method(connection, kSystemd, kManagerPath, kManager, "GetUnit", &error, nullptr, "s",
                                        unit.c_str());
  exists = result >= 0;
  // A unit that is not loaded is an answer, not a failure: the call returns 0 with exists false,
  // and the error name stays cleared. Other errors go through finish() and give -1.
  if (!exists && sd_bus_error_has_name(&error, "org.freedesktop.systemd1.NoSuchUnit")) {
    sd_bus_error_free(&error);
    return 0;
  }
  return finish(result, error);
}

}  // namespace memorystatus_linux
