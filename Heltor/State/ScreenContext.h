#pragma once

namespace heltor {

class AppState;
class Processes;
class Readings;
class ScreenServices;
class Selection;
class Settings;

// What every screen, the quick panel and Settings are made with: the application's one state
// hub, its parts and the services beside it. All outlive every screen. Declared apart from them,
// so a screen's header names them without bringing in what they are made of, and a screen that
// reads only the readings, the processes, the selection or the settings includes only that part.
struct ScreenContext {
    ScreenContext(AppState& state, ScreenServices& services);

    AppState& state;
    ScreenServices& services;
    const Readings& readings;
    const Processes& processes;
    Selection& selection;
    Settings& settings;
};

}  // namespace heltor
