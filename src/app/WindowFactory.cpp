/*
 * Holds the window creators that other code registers: three tables keyed by class name (plan,
 * detail and remote windows) and one creator for all workbooks. Create* looks up the object's
 * ClassName() and calls the creator. Has* does the same lookup without creating anything. A null
 * object, an unknown name or an empty creator gives null or false.
 */
#include "WindowFactory.h"

#include "devices/IDevice.h"
#include "plans/IPlan.h"

#include <QHash>

namespace WindowFactory {
namespace {
// Each store is a function-local static, built at its first use, so registration during start-up
// does not depend on the order in which globals are initialised.
QHash<QString, PlanFormCreator>& planForms() {
    static QHash<QString, PlanFormCreator> m;
    return m;
}
QHash<QString, DeviceFormCreator>& detailForms() {
    static QHash<QString, DeviceFormCreator> m;
    return m;
}
QHash<QString, DeviceFormCreator>& remoteForms() {
    static QHash<QString, DeviceFormCreator> m;
    return m;
}
WorkbookFormCreator& workbookForm() {
    static WorkbookFormCreator c;
    return c;
}
template <class Map> bool has(const Map& map, const QString& name) {
    const auto it = map.constFind(name);
    // A name registered with an empty std::function counts as absent.
    return it != map.constEnd() && static_cast<bool>(*it);
}
template <class Map, class Obj> QWidget* create(Map& map, const QString& name, Obj* obj) {
    const auto it = map.constFind(name);
    // Checking for an empty function first avoids calling it, which would throw
    // std::bad_function_call.
    return it == map.constEnd() || !*it ? nullptr : (*it)(obj);
}
} // namespace

// insert replaces any creator already registered under the same name.
void RegisterPlanForm(const QString& n, PlanFormCreator c) { planForms().insert(n, std::move(c)); }
void RegisterDetailForm(const QString& n, DeviceFormCreator c) { detailForms().insert(n, std::move(c)); }
void RegisterRemoteForm(const QString& n, DeviceFormCreator c) { remoteForms().insert(n, std::move(c)); }

void RegisterWorkbookForm(WorkbookFormCreator c) { workbookForm() = std::move(c); }
// A null book or no registered creator gives nullptr.
QWidget* CreateWorkbookForm(CWorkbook* book) { return book && workbookForm() ? workbookForm()(book) : nullptr; }

QWidget* CreatePlanForm(IPlan* plan) { return plan ? create(planForms(), plan->ClassName(), plan) : nullptr; }
QWidget* CreateDetailForm(IDevice* d) { return d ? create(detailForms(), d->ClassName(), d) : nullptr; }
QWidget* CreateRemoteForm(IDevice* d) { return d ? create(remoteForms(), d->ClassName(), d) : nullptr; }

bool HasPlanForm(const IPlan* plan) { return plan && has(planForms(), plan->ClassName()); }
bool HasDetailForm(const IDevice* d) { return d && has(detailForms(), d->ClassName()); }
bool HasRemoteForm(const IDevice* d) { return d && has(remoteForms(), d->ClassName()); }

} // namespace WindowFactory
