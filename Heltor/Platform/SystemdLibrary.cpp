// libsystemd (journal and sd-bus) is loaded when one of its calls is first made, not at start-up:
// together with the libraries it needs (libgcrypt, liblz4, liblzma, libcap) it costs more to
// load than a whole `--cli help` run does. The calls this code base makes are defined here and
// forward to the loaded library; the core compiles against libsystemd's headers and links none
// of it. A call not listed here fails to link: add it below.
//
// Without the library, calls fail as the library itself reports failure (-ENOSYS, or null), so
// the journal falls back to standard error and the bus users take their usual failure paths.
// The plain call is the one defined here (the header would rename it to its location form).
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <dlfcn.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-journal.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// The name carries the library's ABI number, as a linked program would ask for it; the plain
// libsystemd.so usually comes only with development packages. It has no folder, so the dynamic
// loader searches its usual places.
constexpr const char* kLibrary = "libsystemd.so.0";

// Gives the handle of the loaded library, or null. The first call decides for the life of the
// process: a failure is kept like a success, so a library installed later is not seen before a
// restart, and the message about it is printed once. The handle is not closed here, because each
// forwarder keeps a function pointer into the library in a static of its own and would otherwise
// jump into unmapped code.
void* library() {
    // The language runs a local static's initializer once, even when several threads make their
    // first call together: the others wait until the load is done. The initializer must therefore
    // not lead back here. If it called one of the forwarders below, for instance by writing to the
    // journal, that forwarder would come to library() again while the static is still being set
    // up, which is undefined behaviour and in practice a hang or an abort.
    static void* const handle = [] {
        // RTLD_NOW binds the library's undefined functions at once, so one that cannot be
        // satisfied makes the load fail here, where it becomes the ordinary null case; bound
        // lazily, it would end the process at some later call. RTLD_LOCAL keeps the library's
        // names out of the global scope, where they would meet the functions of the same names
        // defined below. They are reached only through this handle.
        void* h = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        // Not through the log: that may be what is calling.
        if (!h) std::fprintf(stderr, "Vexlor: dlopen(%s) failed: %s\n", kLibrary, ::dlerror());
        return h;
    }();
    return handle;
}

// Looks up one function of the library, loading the library first if no earlier call did. F is the
// pointer type to give the result. The lookup knows only the name, so nothing can check that the
// function found really has that type; the forwarders avoid a mismatch by taking F from the
// header's own declaration with decltype. The name must be spelled as the library exports it,
// which the macros ensure by turning the identifier itself into the string.
template <class F>
F resolve(const char* name) {
    void* h = library();
    // The null test is needed for more than the failure value: glibc takes a null handle as
    // RTLD_DEFAULT and searches the global scope, where it could find the forwarder of the same
    // name in this program, which would then call itself without end. The result is also null when
    // the library did load but does not export this name, as an older one may not. Callers treat
    // both cases alike, so an older library loses only the calls it lacks.
    return h ? reinterpret_cast<F>(::dlsym(h, name)) : nullptr;
}

}  // namespace

// Each forwarder resolves its target once; `failed` is what the call gives without the library.
#define VEXLOR_SD_FORWARD(ret, name, params, args, failed)                   \
    extern "C" ret name params {                                             \
        static const auto target = resolve<decltype(&name)>(#name);          \
        if (!target) return failed;                                          \
        return target args;                                                  \
    }

// Vtables made with the header's macros point at this; the library reads the format number
// through that pointer, so ours must hold the number of the headers in use.
extern "C" const unsigned sd_bus_object_vtable_format = 242;

// On the first call the forwarder looks up its own name and keeps the pointer; later calls go
// straight through it. A missing function is remembered too. Without a target the arguments are
// untouched, so a caller must initialize its output variables and check the result: in
// openBusAt(), sd_bus_new gives -ENOSYS, b stays null and the remaining steps are skipped. Calls
// that answer yes or no also give -ENOSYS, which is not zero, so test them with > 0. When adding
// an entry, repeat the header's parameters exactly and pass them on in the same order: two swapped
// strings would still compile.
VEXLOR_SD_FORWARD(int, sd_journal_sendv, (const struct iovec* iov, int n), (iov, n), -ENOSYS)

VEXLOR_SD_FORWARD(int, sd_bus_new, (sd_bus * *ret), (ret), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_open_system, (sd_bus * *ret), (ret), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_set_address, (sd_bus * bus, const char* address), (bus, address), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_set_bus_client, (sd_bus * bus, int b), (bus, b), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_start, (sd_bus * bus), (bus), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_set_method_call_timeout, (sd_bus * bus, uint64_t usec), (bus, usec), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_flush, (sd_bus * bus), (bus), -ENOSYS)
VEXLOR_SD_FORWARD(sd_bus*, sd_bus_flush_close_unref, (sd_bus * bus), (bus), nullptr)
VEXLOR_SD_FORWARD(int, sd_bus_get_fd, (sd_bus * bus), (bus), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_get_events, (sd_bus * bus), (bus), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_get_timeout, (sd_bus * bus, uint64_t* timeout_usec), (bus, timeout_usec), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_process, (sd_bus * bus, sd_bus_message** r), (bus, r), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_wait, (sd_bus * bus, uint64_t timeout_usec), (bus, timeout_usec), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_request_name, (sd_bus * bus, const char* name, uint64_t flags), (bus, name, flags),
                  -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_add_object_vtable,
                  (sd_bus * bus, sd_bus_slot** slot, const char* path, const char* interface,
                   const sd_bus_vtable* vtable, void* userdata),
                  (bus, slot, path, interface, vtable, userdata), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_match_signal,
                  (sd_bus * bus, sd_bus_slot** ret, const char* sender, const char* path, const char* interface,
                   const char* member, sd_bus_message_handler_t callback, void* userdata),
                  (bus, ret, sender, path, interface, member, callback, userdata), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_get_property,
                  (sd_bus * bus, const char* destination, const char* path, const char* interface, const char* member,
                   sd_bus_error* ret_error, sd_bus_message** reply, const char* type),
                  (bus, destination, path, interface, member, ret_error, reply, type), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_get_property_trivial,
                  (sd_bus * bus, const char* destination, const char* path, const char* interface, const char* member,
                   sd_bus_error* ret_error, char type, void* ret_ptr),
                  (bus, destination, path, interface, member, ret_error, type, ret_ptr), -ENOSYS)
VEXLOR_SD_FORWARD(sd_bus_slot*, sd_bus_slot_unref, (sd_bus_slot * slot), (slot), nullptr)
VEXLOR_SD_FORWARD(int, sd_bus_release_name, (sd_bus * bus, const char* name), (bus, name), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_get_unique_name, (sd_bus * bus, const char** unique), (bus, unique), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_send, (sd_bus * bus, sd_bus_message* m, uint64_t* cookie), (bus, m, cookie), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_add_match,
                  (sd_bus * bus, sd_bus_slot** slot, const char* match, sd_bus_message_handler_t callback,
                   void* userdata),
                  (bus, slot, match, callback, userdata), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_add_match_async,
                  (sd_bus * bus, sd_bus_slot** slot, const char* match, sd_bus_message_handler_t callback,
                   sd_bus_message_handler_t install_callback, void* userdata),
                  (bus, slot, match, callback, install_callback, userdata), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_match_signal_async,
                  (sd_bus * bus, sd_bus_slot** ret, const char* sender, const char* path, const char* interface,
                   const char* member, sd_bus_message_handler_t match_callback, sd_bus_message_handler_t add_callback,
                   void* userdata),
                  (bus, ret, sender, path, interface, member, match_callback, add_callback, userdata), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_message_new_signal,
                  (sd_bus * bus, sd_bus_message** m, const char* path, const char* interface, const char* member),
                  (bus, m, path, interface, member), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_message_set_destination, (sd_bus_message * m, const char* destination),
                  (m, destination), -ENOSYS)
VEXLOR_SD_FORWARD(const char*, sd_bus_message_get_sender, (sd_bus_message * m), (m), nullptr)
VEXLOR_SD_FORWARD(sd_bus_message*, sd_bus_message_unref, (sd_bus_message * m), (m), nullptr)
VEXLOR_SD_FORWARD(int, sd_bus_message_append_array, (sd_bus_message * m, char type, const void* ptr, size_t size),
                  (m, type, ptr, size), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_message_enter_container, (sd_bus_message * m, char type, const char* contents),
                  (m, type, contents), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_message_exit_container, (sd_bus_message * m), (m), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_message_is_method_error, (sd_bus_message * m, const char* name), (m, name), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_message_read_array, (sd_bus_message * m, char type, const void** ptr, size_t* size),
                  (m, type, ptr, size), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_message_skip, (sd_bus_message * m, const char* types), (m, types), -ENOSYS)
VEXLOR_SD_FORWARD(const char*, sd_bus_message_get_path, (sd_bus_message * m), (m), nullptr)
VEXLOR_SD_FORWARD(int, sd_bus_message_is_signal, (sd_bus_message * m, const char* interface, const char* member),
                  (m, interface, member), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_add_object_manager, (sd_bus * bus, sd_bus_slot** slot, const char* path),
                  (bus, slot, path), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_list_names, (sd_bus * bus, char*** acquired, char*** activatable),
                  (bus, acquired, activatable), -ENOSYS)
VEXLOR_SD_FORWARD(sd_bus*, sd_bus_message_get_bus, (sd_bus_message * m), (m), nullptr)
VEXLOR_SD_FORWARD(sd_bus_message*, sd_bus_message_ref, (sd_bus_message * m), (m), nullptr)
VEXLOR_SD_FORWARD(int, sd_bus_message_new_method_return, (sd_bus_message * call, sd_bus_message** m), (call, m),
                  -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_message_open_container, (sd_bus_message * m, char type, const char* contents),
                  (m, type, contents), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_message_close_container, (sd_bus_message * m), (m), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_error_set, (sd_bus_error * e, const char* name, const char* message), (e, name, message),
                  -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_open_user, (sd_bus * *ret), (ret), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_message_new_method_call,
                  (sd_bus * bus, sd_bus_message** m, const char* destination, const char* path, const char* interface,
                   const char* member),
                  (bus, m, destination, path, interface, member), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_call_async,
                  (sd_bus * bus, sd_bus_slot** slot, sd_bus_message* m, sd_bus_message_handler_t callback,
                   void* userdata, uint64_t usec),
                  (bus, slot, m, callback, userdata, usec), -ENOSYS)
VEXLOR_SD_FORWARD(const sd_bus_error*, sd_bus_message_get_error, (sd_bus_message * m), (m), nullptr)
VEXLOR_SD_FORWARD(int, sd_bus_message_peek_type, (sd_bus_message * m, char* type, const char** contents),
                  (m, type, contents), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_message_read_strv, (sd_bus_message * m, char*** l), (m, l), -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_slot_set_destroy_callback, (sd_bus_slot * s, sd_bus_destroy_t callback), (s, callback),
                  -ENOSYS)
VEXLOR_SD_FORWARD(int, sd_bus_slot_set_floating, (sd_bus_slot * slot, int b), (slot, b), -ENOSYS)
VEXLOR_SD_FORWARD(sd_bus*, sd_bus_close_unref, (sd_bus * bus), (bus), nullptr)
VEXLOR_SD_FORWARD(int, sd_bus_message_set_auto_start, (sd_bus_message * m, int b), (m, b), -ENOSYS)

extern "C" void sd_bus_error_free(sd_bus_error* e) {
    // Written out by hand because it returns nothing, so there is no failure value to hand back.
    // The lookup works as in the macro: done at the first call, then kept, whether or not it found
    // the function.
    static const auto target = resolve<decltype(&sd_bus_error_free)>("sd_bus_error_free");
    // Doing nothing is enough when the library is absent: no forwarder has then passed an error
    // structure to it, so the structure holds no memory that the library allocated. Cleanup code
    // can thus call this on every path, as long as the structure was initialized.
    if (target) target(e);
}

// The variadic calls go to the library's va_list forms.
#define VEXLOR_SD_FORWARD_VA(name, vname, params, last, args)                \
    extern "C" int name params {                                             \
        static const auto target = resolve<decltype(&vname)>(#vname);        \
        if (!target) return -ENOSYS;                                         \
        va_list ap;                                                          \
        va_start(ap, last);                                                  \
        const int r = target args;                                           \
        va_end(ap);                                                          \
        return r;                                                            \
    }

// A C function cannot pass its "..." on to another, so the arguments travel as a va_list. For
// sd_bus_message_append(m, "su", "abc", 7u), va_start begins after types, and
// sd_bus_message_appendv takes "abc" and 7 from ap as the type string directs. The third macro
// argument must name the last fixed parameter, as va_start requires. Only the va_list form is
// looked up: a library with the plain call but without that form gives -ENOSYS. This return comes
// before va_start, so it owes no va_end. Types and values must agree, since the compiler does not
// compare them here.
VEXLOR_SD_FORWARD_VA(sd_bus_message_read, sd_bus_message_readv, (sd_bus_message * m, const char* types, ...), types,
                     (m, types, ap))
VEXLOR_SD_FORWARD_VA(sd_bus_message_append, sd_bus_message_appendv, (sd_bus_message * m, const char* types, ...),
                     types, (m, types, ap))
VEXLOR_SD_FORWARD_VA(sd_bus_reply_method_return, sd_bus_reply_method_returnv,
                     (sd_bus_message * call, const char* types, ...), types, (call, types, ap))
VEXLOR_SD_FORWARD_VA(sd_bus_call_method, sd_bus_call_methodv,
                     (sd_bus * bus, const char* destination, const char* path, const char* interface,
                      const char* member, sd_bus_error* ret_error, sd_bus_message** reply, const char* types, ...),
                     types, (bus, destination, path, interface, member, ret_error, reply, types, ap))
VEXLOR_SD_FORWARD_VA(sd_bus_call_method_async, sd_bus_call_method_asyncv,
                     (sd_bus * bus, sd_bus_slot** slot, const char* destination, const char* path,
                      const char* interface, const char* member, sd_bus_message_handler_t callback, void* userdata,
                      const char* types, ...),
                     types, (bus, slot, destination, path, interface, member, callback, userdata, types, ap))
VEXLOR_SD_FORWARD_VA(sd_bus_emit_signal, sd_bus_emit_signalv,
                     (sd_bus * bus, const char* path, const char* interface, const char* member, const char* types,
                      ...),
                     types, (bus, path, interface, member, types, ap))

// A null-terminated list of names, handed on as an array.
#define VEXLOR_SD_FORWARD_NAMES(name, vname, params, first, args)                            \
    extern "C" int name params {                                                             \
        static const auto target = resolve<decltype(&vname)>(#vname);                        \
        if (!target) return -ENOSYS;                                                         \
        std::vector<char*> names;                                                            \
        va_list ap;                                                                          \
        va_start(ap, first);                                                                 \
        for (const char* n = first; n; n = va_arg(ap, const char*)) {                        \
            names.push_back(const_cast<char*>(n));                                           \
        }                                                                                    \
        va_end(ap);                                                                          \
        names.push_back(nullptr);                                                            \
        return target args;                                                                  \
    }

VEXLOR_SD_FORWARD_NAMES(sd_bus_emit_interfaces_added, sd_bus_emit_interfaces_added_strv,
                        (sd_bus * bus, const char* path, const char* interface, ...), interface,
                        (bus, path, names.data()))
VEXLOR_SD_FORWARD_NAMES(sd_bus_emit_properties_changed, sd_bus_emit_properties_changed_strv,
                        (sd_bus * bus, const char* path, const char* interface, const char* name, ...), name,
                        (bus, path, interface, names.data()))
