#include "platform/keyring/KeyringService.h"

#include "platform/keyring/SecretText.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

// A subclass of the service proxy that answers every prompt itself: it lets the
// service show one only when the call may prompt, and otherwise refuses without
// asking the service, noting the refusal so that the call reports Locked.
// libsecret sends each prompt of an operation through these class functions.
struct GuardService {
    SecretService parent;
    gboolean mayPrompt; // the call may show the service's prompt
    gboolean refused;   // a prompt was needed and refused
};
struct GuardServiceClass {
    SecretServiceClass parent_class;
};

G_DEFINE_TYPE(GuardService, guard_service, SECRET_TYPE_SERVICE)

namespace {

GuardService* Guard(SecretService* service) {
    return reinterpret_cast<GuardService*>(service);
}

void SetRefusal(GuardService* service, GError** error) {
    service->refused = TRUE;
    g_set_error_literal(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED,
                        "the keyring is locked and may not be unlocked here");
}

GVariant* GuardPromptSync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable,
                          const GVariantType* returnType, GError** error) {
    if (!Guard(self)->mayPrompt) {
        SetRefusal(Guard(self), error);
        return nullptr;
    }
    return SECRET_SERVICE_CLASS(guard_service_parent_class)
        ->prompt_sync(self, prompt, cancellable, returnType, error);
}

void GuardPromptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* returnType,
                      GCancellable* cancellable, GAsyncReadyCallback callback, gpointer userData) {
    if (Guard(self)->mayPrompt) {
        SECRET_SERVICE_CLASS(guard_service_parent_class)
            ->prompt_async(self, prompt, returnType, cancellable, callback, userData);
        return;
    }
    GTask* task = g_task_new(self, cancellable, callback, userData);
    g_task_set_source_tag(task, reinterpret_cast<gpointer>(GuardPromptAsync));
    GError* error = nullptr;
    SetRefusal(Guard(self), &error);
    g_task_return_error(task, error);
    g_object_unref(task);
}

GVariant* GuardPromptFinish(SecretService* self, GAsyncResult* result, GError** error) {
    if (g_task_is_valid(result, self) &&
        g_task_get_source_tag(G_TASK(result)) == reinterpret_cast<gpointer>(GuardPromptAsync))
        return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
    return SECRET_SERVICE_CLASS(guard_service_parent_class)->prompt_finish(self, result, error);
}

} // namespace

static void guard_service_init(GuardService* self) {
    self->mayPrompt = FALSE;
    self->refused = FALSE;
}

static void guard_service_class_init(GuardServiceClass* klass) {
    klass->parent_class.prompt_sync = GuardPromptSync;
    klass->parent_class.prompt_async = GuardPromptAsync;
    klass->parent_class.prompt_finish = GuardPromptFinish;
}

namespace secrets::keyring {
namespace {

constexpr const char* kBusName = "org.freedesktop.secrets";
constexpr const char* kDbusName = "org.freedesktop.DBus";
constexpr const char* kDbusPath = "/org/freedesktop/DBus";

// How long a call may take: without a prompt, and with the user at one.
constexpr std::chrono::seconds kCallLimit{10};
constexpr std::chrono::seconds kPromptLimit{300};
// Whether a service answers is asked often (every store, the dialog): a bus
// that starts none within this is taken to have none.
constexpr std::chrono::seconds kAvailableLimit{5};

const SecretSchema& Schema() {
    static const SecretSchema schema = [] {
        SecretSchema made;
        std::memset(&made, 0, sizeof made);
        made.name = "org.halvane.Corvex.Secret";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"list", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"provider", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[2] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return schema;
}

const char* ListText(List list) {
    return list == List::Shared ? "shared" : "user";
}

// The label the user sees in their keyring window:
// "Corvex: password for provider Office".
std::string Label(const SecretKey& key) {
    std::string kind = text::Escape(key.kind);
    for (char& c : kind)
        if (c == '-')
            c = ' ';
    return "Corvex: " + kind + " for " +
           (key.list == List::Shared ? "shared provider " : "provider ") +
           text::Escape(key.provider);
}

// The attributes of an item (or, without kind, of every item of a provider).
// The table points into this object's strings.
class Attributes {
public:
    Attributes(List list, const std::string& provider, const std::string* kind = nullptr)
        : m_provider(text::Escape(provider)) {
        m_table = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(m_table, const_cast<char*>("list"), const_cast<char*>(ListText(list)));
        g_hash_table_insert(m_table, const_cast<char*>("provider"), m_provider.data());
        if (kind) {
            m_kind = text::Escape(*kind);
            g_hash_table_insert(m_table, const_cast<char*>("kind"), m_kind.data());
        }
    }
    explicit Attributes(const SecretKey& key) : Attributes(key.list, key.provider, &key.kind) {}
    ~Attributes() { g_hash_table_unref(m_table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* Table() const { return m_table; }

private:
    std::string m_provider, m_kind;
    GHashTable* m_table = nullptr;
};

// Cancels a call's bus traffic when its time is up, from a thread of its own:
// the call itself is waiting inside libsecret or the bus library.
class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit) : m_cancel(g_cancellable_new()) {
        m_watch = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                m_expired = true;
                g_cancellable_cancel(m_cancel);
            }
        });
    }
    ~Deadline() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        m_watch.join();
        g_object_unref(m_cancel);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* Cancellable() const { return m_cancel; }
    bool Expired() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_expired;
    }

private:
    GCancellable* m_cancel;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_expired = false;
    std::thread m_watch;
};

// One call's connection to the bus and the service, in a main context of its
// own that is this thread's default while the call lasts: whatever the bus
// library or libsecret dispatches for it runs here, never on another thread's
// loop (the window framework's, say).
class Call {
public:
    Call(std::chrono::seconds limit, bool mayPrompt)
        : m_context(g_main_context_new()), m_deadline(limit), m_mayPrompt(mayPrompt) {
        g_main_context_push_thread_default(m_context);
    }
    ~Call() {
        if (m_service)
            g_object_unref(m_service);
        if (m_bus)
            g_object_unref(m_bus); // shared: others may still use it
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    GCancellable* Cancellable() const { return m_deadline.Cancellable(); }

    // Connects to the session bus and sees whether a service answers there
    // (starting one the bus knows how to start). NoService when there is no
    // bus or no service.
    Result Connect() {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address || !*address)
            return Result{Status::NoService, "there is no session bus"};
        // libsecret's service talks over the process's shared connection to
        // the session bus, which by the bus library's default ends the process
        // when the bus goes away: that is turned off, the bus stopping makes the
        // keyring unavailable and nothing more.
        GError* error = nullptr;
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, Cancellable(), &error);
        if (!m_bus)
            return Result{Status::NoService, Failure(error, "connect to the session bus").detail};
        g_dbus_connection_set_exit_on_close(m_bus, FALSE);
        if (g_dbus_connection_is_closed(m_bus))
            return Result{Status::NoService, "the session bus has ended"};
        if (BusAnswer("NameHasOwner", g_variant_new("(s)", kBusName)))
            return Result{};
        if (!Activatable())
            return Result{Status::NoService, "no Secret Service answers on the session bus"};
        GVariant* started =
            BusCall("StartServiceByName", g_variant_new("(su)", kBusName, 0u), "(u)", &error);
        if (!started)
            return Result{Status::NoService, Failure(error, "start the Secret Service").detail};
        g_variant_unref(started);
        return Result{};
    }

    // Connect, then opens the service. The encrypted session that secrets
    // travel in is opened by libsecret only when a call moves a secret: its key
    // exchange is most of the cost of a call, and Where, Remove and the moves
    // need none.
    Result Open() {
        if (Result connected = Connect(); !connected.Ok())
            return connected;
        GError* error = nullptr;
        m_service = secret_service_open_sync(guard_service_get_type(), kBusName,
                                             SECRET_SERVICE_NONE, Cancellable(), &error);
        if (!m_service)
            return Failure(error, "open the keyring");
        Guard(m_service)->mayPrompt = m_mayPrompt ? TRUE : FALSE;
        return Result{};
    }

    SecretService* Service() const { return m_service; }

    // The result for a failed libsecret or bus call (error is freed): Locked
    // when a prompt was refused or the service says the item is locked.
    Result Failure(GError* error, const char* doing) {
        Result result{Status::Failed, std::string("the keyring could not ") + doing};
        if (m_service && Guard(m_service)->refused)
            result = Result{Status::Locked, "the keyring is locked"};
        else if (error && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
            result = Result{Status::Locked, "the keyring is locked"};
        else if (m_deadline.Expired())
            result.detail += ": no answer in time";
        else if (error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)))
            result = Result{Status::NoService, "no Secret Service answers on the session bus"};
        else if (error)
            result.detail += std::string(": ") + error->message;
        if (error)
            g_error_free(error);
        return result;
    }

    // The items under attributes, locked or not, with their secrets when
    // loadSecrets (of the unlocked ones only: nothing is unlocked here).
    Result Search(const Attributes& attributes, bool loadSecrets, GList*& items) {
        GError* error = nullptr;
        int flags = SECRET_SEARCH_ALL;
        if (loadSecrets)
            flags |= SECRET_SEARCH_LOAD_SECRETS;
        items = secret_service_search_sync(m_service, &Schema(), attributes.Table(),
                                           static_cast<SecretSearchFlags>(flags), Cancellable(),
                                           &error);
        if (error) {
            items = nullptr;
            return Failure(error, "search for the secret");
        }
        return Result{};
    }

    // Unlocks item through the service's prompt; Locked when that is not
    // allowed or the user dismissed it.
    Result Unlock(SecretItem* item) {
        if (!m_mayPrompt)
            return Result{Status::Locked, "the keyring is locked"};
        GList one{item, nullptr, nullptr};
        GError* error = nullptr;
        const int unlocked =
            secret_service_unlock_sync(m_service, &one, Cancellable(), nullptr, &error);
        if (error)
            return Failure(error, "unlock the keyring");
        if (unlocked == 0 || secret_item_get_locked(item))
            return Result{Status::Locked, "the keyring stayed locked"};
        return Result{};
    }

private:
    GVariant* BusCall(const char* method, GVariant* arguments, const char* replyType,
                      GError** error) {
        return g_dbus_connection_call_sync(m_bus, kDbusName, kDbusPath, kDbusName, method,
                                           arguments, G_VARIANT_TYPE(replyType),
                                           G_DBUS_CALL_FLAGS_NONE, -1, Cancellable(), error);
    }

    // A method of the bus itself whose reply is one boolean; false on failure.
    bool BusAnswer(const char* method, GVariant* arguments) {
        GError* error = nullptr;
        GVariant* reply = BusCall(method, arguments, "(b)", &error);
        if (!reply) {
            g_clear_error(&error);
            return false;
        }
        gboolean answer = FALSE;
        g_variant_get(reply, "(b)", &answer);
        g_variant_unref(reply);
        return answer;
    }

    bool Activatable() {
        GError* error = nullptr;
        GVariant* reply = BusCall("ListActivatableNames", nullptr, "(as)", &error);
        if (!reply) {
            g_clear_error(&error);
            return false;
        }
        bool found = false;
        GVariantIter* names = nullptr;
        const char* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        while (g_variant_iter_loop(names, "&s", &name))
            found = found || std::strcmp(name, kBusName) == 0;
        g_variant_iter_free(names);
        g_variant_unref(reply);
        return found;
    }

    GMainContext* m_context;
    Deadline m_deadline;
    bool m_mayPrompt;
    GDBusConnection* m_bus = nullptr;
    SecretService* m_service = nullptr;
};

// The items of a search, released when it goes.
class Items {
public:
    Items() = default;
    ~Items() { g_list_free_full(m_list, g_object_unref); }
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;
    GList*& List() { return m_list; }
    bool Empty() const { return m_list == nullptr; }
    bool AnyLocked() const {
        for (GList* at = m_list; at; at = at->next)
            if (secret_item_get_locked(SECRET_ITEM(at->data)))
                return true;
        return false;
    }

private:
    GList* m_list = nullptr;
};

Result DeleteAll(Call& call, Items& items) {
    if (items.AnyLocked())
        return Result{Status::Locked, "the keyring is locked"};
    for (GList* at = items.List(); at; at = at->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(SECRET_ITEM(at->data), call.Cancellable(), &error))
            return call.Failure(error, "remove the secret");
    }
    return Result{};
}

// Opens the service and finds the items under attributes, reading no secret.
Result OpenAndFind(Call& call, const Attributes& attributes, Items& items) {
    if (Result opened = call.Open(); !opened.Ok())
        return opened;
    return call.Search(attributes, false, items.List());
}

Result RemoveAll(const Attributes& attributes) {
    Call call(kCallLimit, false);
    Items items;
    if (Result searched = OpenAndFind(call, attributes, items); !searched.Ok())
        return searched;
    return DeleteAll(call, items);
}

std::chrono::seconds Limit(bool mayPrompt) {
    return mayPrompt ? kPromptLimit : kCallLimit;
}

} // namespace

bool Available() {
    Call call(kAvailableLimit, false);
    return call.Connect().Ok();
}

Result Store(const SecretKey& key, const std::string& secret, bool mayPrompt) {
    Call call(Limit(mayPrompt), mayPrompt);
    if (Result opened = call.Open(); !opened.Ok())
        return opened;
    Attributes attributes(key);
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(call.Service(), &Schema(), attributes.Table(),
                                                      SECRET_COLLECTION_DEFAULT, Label(key).c_str(),
                                                      value, call.Cancellable(), &error);
    secret_value_unref(value);
    return stored ? Result{} : call.Failure(error, "keep the secret");
}

Result Lookup(const SecretKey& key, std::string& secret, bool mayPrompt) {
    secret.clear();
    Call call(Limit(mayPrompt), mayPrompt);
    if (Result opened = call.Open(); !opened.Ok())
        return opened;
    Items items;
    if (Result searched = call.Search(Attributes(key), true, items.List()); !searched.Ok())
        return searched;
    if (items.Empty())
        return Result{Status::NotFound, {}};
    SecretItem* item = SECRET_ITEM(items.List()->data);
    if (secret_item_get_locked(item)) {
        if (Result unlocked = call.Unlock(item); !unlocked.Ok())
            return unlocked;
        GError* error = nullptr;
        if (!secret_item_load_secret_sync(item, call.Cancellable(), &error))
            return call.Failure(error, "read the secret");
    }
    SecretValue* value = secret_item_get_secret(item);
    if (!value)
        return Result{Status::Failed, "the keyring gave no secret"};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    secret.assign(bytes, length);
    secret_value_unref(value);
    return Result{};
}

Result Remove(const SecretKey& key) {
    return RemoveAll(Attributes(key));
}

Result Find(const SecretKey& key, bool& found) {
    Call call(kCallLimit, false);
    Items items;
    Result searched = OpenAndFind(call, Attributes(key), items);
    found = searched.Ok() && !items.Empty();
    return searched;
}

Result MoveProvider(List fromList, const std::string& fromName, List toList,
                    const std::string& toName) {
    Call call(kCallLimit, false);
    Items moving, replaced;
    if (Result searched = OpenAndFind(call, Attributes(fromList, fromName), moving); !searched.Ok())
        return searched;
    if (moving.Empty())
        return Result{};
    if (moving.AnyLocked())
        return Result{Status::Locked, "the keyring is locked"};
    if (Result searched = call.Search(Attributes(toList, toName), false, replaced.List());
        !searched.Ok())
        return searched;
    if (Result removed = DeleteAll(call, replaced); !removed.Ok())
        return removed;
    for (GList* at = moving.List(); at; at = at->next) {
        SecretItem* item = SECRET_ITEM(at->data);
        GHashTable* old = secret_item_get_attributes(item);
        const char* kindText = static_cast<const char*>(g_hash_table_lookup(old, "kind"));
        std::string kind;
        if (!kindText || !text::Unescape(kindText, kind))
            kind.clear();
        g_hash_table_unref(old);
        const SecretKey to{toList, toName, kind};
        GError* error = nullptr;
        if (!secret_item_set_attributes_sync(item, &Schema(), Attributes(to).Table(),
                                             call.Cancellable(), &error) ||
            !secret_item_set_label_sync(item, Label(to).c_str(), call.Cancellable(), &error))
            return call.Failure(error, "rename the secret");
    }
    return Result{};
}

Result RemoveProvider(List list, const std::string& name) {
    return RemoveAll(Attributes(list, name));
}

} // namespace secrets::keyring
