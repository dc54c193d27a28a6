#pragma once

#include <QString>

#include <functional>

class CWorkbook;
class IDevice;
class IPlan;
class QWidget;

// The core hands out windows without knowing them: the widget library registers a creator per
// class name at start-up, and the core asks here. Without a registered creator the answer is null.
namespace WindowFactory {

using PlanFormCreator = std::function<QWidget*(IPlan*)>;
using DeviceFormCreator = std::function<QWidget*(IDevice*)>;
using WorkbookFormCreator = std::function<QWidget*(CWorkbook*)>;

void RegisterPlanForm(const QString& planClassName, PlanFormCreator creator);
void RegisterDetailForm(const QString& deviceClassName, DeviceFormCreator creator);
void RegisterRemoteForm(const QString& deviceClassName, DeviceFormCreator creator);
// The window of an open book (frmWorkbook): one creator for all books.
void RegisterWorkbookForm(WorkbookFormCreator creator);
QWidget* CreateWorkbookForm(CWorkbook* book);

// The creators bind the new window to its object (mobjPlan / mobjDevice).
QWidget* CreatePlanForm(IPlan* plan);
QWidget* CreateDetailForm(IDevice* device);
QWidget* CreateRemoteForm(IDevice* device);

// Whether a creator is registered for the object's class: lets a menu offer only the windows
// that this build contains. An empty creator counts as none.
bool HasPlanForm(const IPlan* plan);
bool HasDetailForm(const IDevice* device);
bool HasRemoteForm(const IDevice* device);

} // namespace WindowFactory
