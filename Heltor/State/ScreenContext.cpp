/*
 * Binds the references screens work with, taking readings, processes, selection and settings from
 * the hub's own accessors.
 */
#include "Heltor/State/ScreenContext.h"

#include "Heltor/State/AppState.h"

namespace heltor {

ScreenContext::ScreenContext(AppState& hub, ScreenServices& screenServices)
    : state(hub),
      services(screenServices),
      readings(hub.readings()),
      processes(hub.processes()),
      selection(hub.selection()),
      settings(hub.settings()) {}

}  // namespace heltor
