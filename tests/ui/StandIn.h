#pragma once
// The in-memory browser standing in for the engine in a host.
#include "MemDom.h"
#include "browser/engine/SimpleBrowser.h"

inline std::shared_ptr<MemBrowser>& LastStandIn() {
  static std::shared_ptr<MemBrowser> last;
  return last;
}

inline void UseStandInBrowser() {
  SimpleBrowser::s_controlFactory = [](SimpleBrowser*) -> ComPtr<IWebBrowser2> {
    LastStandIn() = std::make_shared<MemBrowser>();
    return LastStandIn();
  };
}
