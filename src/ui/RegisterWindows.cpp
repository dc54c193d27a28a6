#include "RegisterWindows.h"

#include "app/WindowFactory.h"
#include "ui/Screenshots.h"

void RegisterWindows() {
    // Each window adds its registration here as it is built.
}
