/*
 * Creates application objects whose bus registration also exports the notification service. One
 * runtime subclass of GtkApplication and one of plain GApplication are registered, sharing one
 * class_init. It overrides dbus_register and dbus_unregister so that they chain to the parent
 * class and also add or remove the service.
 */
#include "platform/ui/ApplicationType.hpp"

#include <gtk/gtk.h>

#include "platform/ui/NotificationService.hpp"

namespace quillorchard::ui {

namespace {

GApplicationClass* parentClass(GApplication* application) {
    // The parent of the object's actual class, so chaining works for either subclass.
    return G_APPLICATION_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(application)));
}

gboolean registerOnBus(GApplication* application, GDBusConnection* connection, const gchar* path,
                       GError** error) {
    // The service is exported only after the parent registered; a false result with error set
    // fails the registration.
    return parentClass(application)->dbus_register(application, connection, path, error) &&
           NotificationService::exportOn(application, connection, error);
}

void unregisterFromBus(GApplication* application, GDBusConnection* connection, const gchar* path) {
    // The service goes before the parent unregisters, the reverse of registration order.
    NotificationService::unexport();
    parentClass(application)->dbus_unregister(application, connection, path);
}

void classInit(gpointer applicationClass, gpointer) {
    G_APPLICATION_CLASS(applicationClass)->dbus_register = registerOnBus;
    G_APPLICATION_CLASS(applicationClass)->dbus_unregister = unregisterFromBus;
}

GType subclassOf(GType parent, const char* name) {
    GTypeQuery query;
    g_type_query(parent, &query);
    GTypeInfo info{};
    // Sizes are copied from the parent because the subclass adds no fields.
    info.class_size = guint16(query.class_size);
    info.class_init = classInit;
    info.instance_size = guint16(query.instance_size);
    return g_type_register_static(parent, name, &info, GTypeFlags(0));
}

}  // namespace

GApplication* newApplication(const std::string& identifier, bool withGtk) {
    // Function-local statics register each type only once, the first time it is needed; the same
    // name cannot be registered twice.
    static const GType gtkType = subclassOf(GTK_TYPE_APPLICATION, "QuillorchardGtkApplication");
    static const GType plainType = subclassOf(G_TYPE_APPLICATION, "QuillorchardApplication");
    return G_APPLICATION(g_object_new(withGtk ? gtkType : plainType, "application-id", identifier.c_str(),
                                      "flags", G_APPLICATION_DEFAULT_FLAGS, nullptr));
}

}  // namespace quillorchard::ui
