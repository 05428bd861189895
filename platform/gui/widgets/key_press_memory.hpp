// Keys that act on their release act only on a release whose press the same window saw. A dialog closed by Escape
// or Enter takes the press; the release then goes to the window below it and must not reach that window's keys
// (it would, for instance, leave the procedure the window is running).
#pragma once

#include <set>

namespace telk::platform {

class KeyPressMemory {
 public:
  // A press (not an auto-repeat) of the Qt key `key` reached the window.
  void pressed(int key) { held_.insert(key); }
  // A release of `key`: true when the window saw its press (which is then forgotten).
  bool released(int key) { return held_.erase(key) > 0; }
  // The window lost the keyboard: presses seen before belong to whatever took it.
  void forget() { held_.clear(); }

 private:
  std::set<int> held_;
};

}  // namespace telk::platform
