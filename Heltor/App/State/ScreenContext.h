#pragma once

namespace heltor {

class AppState;
class ScreenServices;

// What every screen, the quick panel and Settings are made with: the application's one state
// hub and the services beside it. Both outlive every screen. Declared apart from both, so a
// screen's header names them without bringing in what they are made of.
struct ScreenContext {
    AppState& state;
    ScreenServices& services;
};

}  // namespace heltor
