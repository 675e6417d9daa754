"use strict";

// Called by the app after every load with the platform it runs on; until then the buttons stay
// disabled, as nothing would answer them.
function show(platform) {
  document.documentElement.dataset.platform = platform;
  for (const button of document.querySelectorAll("button")) {
    button.disabled = false;
  }
  showStatus("Ready.");
  document.body.classList.add("ready");
}

// Called by the app after every load and every pick with the folder's path, or null when none is chosen.
function showDownloadsFolder(path) {
  const folder = document.getElementById("downloads-folder");
  folder.textContent = path ?? "No folder chosen";
  folder.classList.toggle("unset", path === null);
}

function showStatus(text) {
  document.getElementById("status").textContent = text;
}

function post(message) {
  window.webkit.messageHandlers.controller.postMessage(message);
}

document.addEventListener("DOMContentLoaded", () => {
  for (const id of ["select-downloads-folder", "open-preferences"]) {
    document.getElementById(id).addEventListener("click", () => post(id));
  }
});
