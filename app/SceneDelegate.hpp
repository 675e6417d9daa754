#pragma once

#include "platform/ui/Application.hpp"

namespace quillorchard {

// The delegate of the app's one window scene. The platform makes the window and its first screen from
// the scene's declaration, so connecting needs nothing more.
class SceneDelegate final : public ui::WindowSceneDelegate {
  public:
    void sceneWillConnectToSession(const ui::SceneSession& session) override;
};

}  // namespace quillorchard
