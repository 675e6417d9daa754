"use strict";

// Called by the app after every load with the platform it runs on; until then the buttons stay
// disabled, as nothing would answer them.
function show(platform) {
  document.documentElement.dataset.platform = platform;
  for (const button of document.querySelectorAll("button")) {
    button.disabled = false;
  }
  document.getElementById("status").textContent = "Ready.";
  document.body.classList.add("ready");
}

function post(message) {
  window.webkit.messageHandlers.controller.postMessage(message);
}

document.addEventListener("DOMContentLoaded", () => {
  for (const id of ["select-downloads-folder", "open-preferences"]) {
    document.getElementById(id).addEventListener("click", () => post(id));
  }
});
