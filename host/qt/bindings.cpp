#include "host/qt/bindings.h"

#include <SDL2/SDL_gamecontroller.h>

#include <Qt>

Bindings DefaultBindings() {
  const ControllerBindings first{
      {Qt::Key_X, Qt::Key_Y, Qt::Key_A, Qt::Key_S, Qt::Key_Up, Qt::Key_Down, Qt::Key_Left,
       Qt::Key_Right},
      {SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_BACK,
       SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
       SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}};
  ControllerBindings second = first;
  second.keys.fill(kUnbound);
  return {first, second};
}

const char* ButtonName(int button) {
  static const char* const kNames[kButtonCount] = {"A",  "B",    "Select", "Start",
                                                   "Up", "Down", "Left",   "Right"};
  return button >= 0 && button < kButtonCount ? kNames[button] : "?";
}
