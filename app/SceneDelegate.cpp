/*
 * Connecting a scene needs no work, so the callback does nothing.
 */
#include "app/SceneDelegate.hpp"

namespace quillorchard {

void SceneDelegate::sceneWillConnectToSession(const ui::SceneSession&) {}

}  // namespace quillorchard
