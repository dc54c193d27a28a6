#pragma once

// Registers every window with the window factory (so core objects can hand them out) and with the
// screenshot list. Called once at start-up, after the application object exists.
void RegisterWindows();

class frmPlanManual;
// The teaching window on a new manual plan in teaching mode; the plan goes with the window.
frmPlanManual* CreateTeachingWindow();
