#pragma once

// On X11 a held key repeats as pairs of release and press; Qt can miss that a release belongs to
// such a pair (it only looks at what has already arrived), and a jog held by a key would then stop
// and start again at the repeat rate. Asking the server for detectable auto-repeat makes a held
// key send presses only, and one release when it is let go. Does nothing on other platforms.
namespace KeyRepeat {
// Call once the application object exists. False when the platform offers no such setting.
bool MakeDetectable();
} // namespace KeyRepeat
